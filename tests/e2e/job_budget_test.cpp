// One budget of jobs for a whole tree: the sub-project builds share the
// top's -j N, a run started by make shares make's, and a child instance that
// dies holding tokens does not take them out of the budget. A wrapper around
// every compile and link counts the jobs that run at once.
#include <gmock/gmock.h>
#include <sys/stat.h>

#include <algorithm>

#include "harness.h"
#include "runtime/list.h"
#include "runtime/number.h"
#include "runtime/text_file.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

const std::string kMain = R"(S_BUILD_DIR_BASE = '${CONF_MAIN_DIR}/../_build/'
S_DEPLOY_DIR_BASE = '${CONF_MAIN_DIR}/../_deploy/'
WP_SCAN_NOT = '_build|_deploy|_count|home|.stdin|Makefile|make.out'
WP_PROJ_DIR_YES = 'tarn.conf|tarn.*.conf'
WP_SRC_MAIN_YES = '*.c'
LS_ARCH = x64
PATH_OS_Linux = "$PATH"
CMD_COMPILE = '$CONF_MAIN_DIR/job.sh gcc -c $IN_PATH -o $OUT_PATH'
CMD_LINK_STATIC_LIB = '$CONF_MAIN_DIR/job.sh ar rcs $OUT_PATH $IN_OBJECTS'
CMD_LINK_PHONY = 'true'
STEP_A_ADAPT_AT_TOP_PROJ = '--'
STEP_A_ADAPT = '--'
STEP_B_BUILD = '
  SRCS = listItem() SRC_MAIN
  OBJS = jobsCompile() "$CMD_COMPILE" "$SRCS"
  BIN = jobsLink() "$CMD_LINK" "$OBJS"
'
STEP_C_CERTIFY = '--'
STEP_D_DEPLOY = '--'
STEP_E_EXPORT = '--'
STEP_E_EXPORT_AT_TOP_PROJ = '--'
)";

// Runs its arguments as a job, counting the jobs that run at once under a
// lock: _count/now holds the count, and every start appends it to
// _count/seen. A _count/hook.sh runs first when there is one.
const std::string kJob = R"(#!/bin/sh
d=$(cd "$(dirname "$0")/../_count" && pwd)
count() {
  exec 9>>"$d/lock"
  flock 9
  n=$(( $(cat "$d/now" 2>/dev/null || echo 0) $1 ))
  echo $n > "$d/now"
  [ "$1" = "+1" ] && echo $n >> "$d/seen"
  exec 9>&-
}
count +1
if [ -x "$d/hook.sh" ] && ! "$d/hook.sh"; then count -1; exit 1; fi
[ -n "$SLOW" ] && sleep "$SLOW"
"$@"
rc=$?
count -1
exit $rc
)";

class JobBudget : public E2E {
 protected:
  // A phony top and LIBS static libraries of FILES sources each.
  void tree(const StrVec& libs, int files) {
    write("kilnworks_main_conf/kilnworks_main.conf", kMain);
    write("kilnworks_main_conf/job.sh", kJob);
    ::chmod((root() + "/kilnworks_main_conf/job.sh").c_str(), 0755);
    mkdirs("_count");
    write("tarn.conf", "");
    for (const Str& lib : libs) {
      write(lib + "/tarn.lib.conf", "");
      for (int i = 0; i < files; ++i)
        write(lib + "/src/" + lib + std::to_string(i) + ".c",
              "int " + lib + std::to_string(i) + "(void) { return " + std::to_string(i) + "; }\n");
    }
  }
  void script(const std::string& file, const std::string& text) {
    write(file, text);
    ::chmod((root() + "/" + file).c_str(), 0755);
  }
  // The most jobs seen running at once, and how many started.
  int mostAtOnce(int* started = nullptr) {
    Str seen;
    readTextFile(root() + "/_count/seen", seen);
    int most = 0, n = 0;
    size_t pos = 0;
    Str line;
    while (nextLine(seen, pos, line)) {
      most = std::max(most, parseInt32(line).value_or(0));
      ++n;
    }
    if (started != nullptr) *started = n;
    return most;
  }
};

}  // namespace

TEST_F(JobBudget, ATreeOfSubProjectsRunsAtMostNJobsAtOnce) {
  for (const char* variant : {"--bgt", "--bgf", "--bgp"}) {
    tree({"a", "b", "c", "d"}, 3);
    writeTextFile(root() + "/_count/seen", "");
    const RunResult r = run({variant, "-j", "2", "-D", "o"}, {{"SLOW", "0.1"}});
    ASSERT_EQ(r.status, 0) << r.err;
    int started = 0;
    EXPECT_LE(mostAtOnce(&started), 2) << variant << ": -j 2 holds for the whole tree";
    EXPECT_EQ(started, 16) << variant << ": 12 compiles and 4 links";
    EXPECT_THAT(r.err, HasSubstr("| Jobs share a pool of 2 in '")) << variant;
    run({"distclean"});
  }
}

TEST_F(JobBudget, ARunStartedByMakeSharesMakesJobSlots) {
  tree({"a", "b", "c"}, 3);
  write("Makefile",
        "shared:\n\t+\"$(KW)\" -j 8 -D o\n"
        "own:\n\t\"$(KW)\" -j 8 -D o\n");
  exe_ = "/usr/bin/make";
  RunResult r = run({"-j2", "KW=" KILNWORKS_EXE, "shared"}, {{"SLOW", "0.1"}});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.err, HasSubstr("| Jobs share the jobserver '--jobserver-auth="));
  EXPECT_LE(mostAtOnce(), 2) << "make -j2 bounds the jobs of kilnworks -j 8";

  // A rule not marked recursive gets no job slots from make: a warning, and
  // a budget of its own.
  r = run({"-j2", "KW=" KILNWORKS_EXE, "own"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.err, HasSubstr("are not open here: running 8 jobs of our own (mark the make "
                               "rule that starts this program with '+'"));
  EXPECT_THAT(r.err, HasSubstr("| Jobs share a pool of 8 in '"));
}

// At -j 3 the top starts both sub-projects, "other" on its own slot and
// "victim" on a token. The victim takes the last token for its second
// compile and is killed once both run. The other waits for that, then needs
// three compiles at once: the top's token for the victim and the token the
// victim died holding must both be back.
TEST_F(JobBudget, AKilledChildInstanceDoesNotStallTheRest) {
  tree({"other", "victim"}, 0);
  for (int i = 0; i < 3; ++i) write("other/src/o" + std::to_string(i) + ".c", "int o(void);\n");
  for (int i = 0; i < 2; ++i) write("victim/src/v" + std::to_string(i) + ".c", "int v(void);\n");
  // Waits (at most 20 s) until FILE has LINES lines; fails otherwise.
  script("_count/await.sh",
         "#!/bin/sh\ni=0\n"
         "while [ \"$(cat \"$1\" 2>/dev/null | wc -l)\" -lt \"$2\" ]; do\n"
         "  i=$((i+1)); [ $i -gt 400 ] && { echo \"never met: $1\" >&2; exit 1; }; sleep 0.05\n"
         "done\n");
  script("_count/hook.sh",
         "#!/bin/sh\nd=$(cd \"$(dirname \"$0\")\" && pwd)\n"
         "case $PWD in\n"
         "  */_build/victim/*)\n"
         "    echo x >> \"$d/victim.arrived\"\n"
         "    \"$d/await.sh\" \"$d/victim.arrived\" 2 || exit 1\n"
         "    if mkdir \"$d/victim.killer\" 2>/dev/null; then\n"
         "      p=$PPID\n"
         "      while [ \"$p\" -gt 1 ] && [ \"$(cat /proc/$p/comm)\" != kilnworks ]; do\n"
         "        p=$(cut -d' ' -f4 /proc/$p/stat)\n"
         "      done\n"
         "      kill -9 \"$p\" && echo killed > \"$d/victim.killed\"\n"
         "    fi;;\n"
         "  */_build/other/*)\n"
         "    echo x >> \"$d/other.arrived\"\n"
         "    \"$d/await.sh\" \"$d/other.arrived\" 3 || exit 1;;\n"
         "esac\n");
  write("other/tarn.lib.conf",
        "STEP_A_ADAPT = 'run $CONF_MAIN_DIR/../_count/await.sh "
        "$CONF_MAIN_DIR/../_count/victim.killed 1'\n");
  const RunResult r = run({"-j", "3", "-D", "j"});
  EXPECT_EQ(r.status, 2) << r.err;
  Str killed;
  ASSERT_TRUE(readTextFile(root() + "/_count/victim.killed", killed)) << r.err;
  EXPECT_THAT(r.err, Not(HasSubstr("never met"))) << "the other got three jobs at once";
  EXPECT_THAT(r.err, HasSubstr("Gave back 1 job token(s) that job 'victim'"));
  struct stat st {};
  EXPECT_EQ(::stat((root() + "/_build/other/obj_x64/libother.a").c_str(), &st), 0)
      << "the other sub-project was built:\n"
      << r.err;
}
