// Building a small C tree with real compilers: a phony top project, a static
// library core and a program app that needs it.
#include <gmock/gmock.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <map>

#include "fs/fs_change.h"
#include "fs/fs_query.h"
#include "harness.h"
#include "lines.h"
#include "patterns/fs_listing.h"
#include "proc_groups.h"
#include "runtime/clock.h"
#include "runtime/list.h"
#include "runtime/text_file.h"

using ::testing::ContainsRegex;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

const std::string kBuildMain = R"(S_BUILD_DIR_BASE = '${CONF_MAIN_DIR}/../_build/'
S_DEPLOY_DIR_BASE = '${CONF_MAIN_DIR}/../_deploy/'
S_DEPLOY_SUBDIR_EXE = bin
S_DEPLOY_SUBDIR_LIB = lib
S_DEPLOY_SUBDIR_INC = include
WP_SCAN_NOT = '_build|_deploy|home|*.log|.stdin'
WP_PROJ_DIR_YES = 'tarn.conf|tarn.*.conf'
WP_SRC_MAIN_YES = '*.c'
WP_SRC_HDR_YES = '*.h'
WP_SRC_HDR_PUB_YES = 'include'
N_BUILD_ON_NEWER_LIBS = 2
LS_ARCH = x64
LS_COMPILE_FLAGS = '-O0'
PATH_OS_Linux = "$PATH"
CMD_COMPILE = '$CONF_MAIN_DIR/cc.sh -c $IN_PATH -o $OUT_PATH -MMD -MF $OUT_PATH.dep @$PROJ_BUILD_DIR/LS_COMPILE_FLAGS-$ARCH_NAME'
CMD_LINK_EXE = '$CONF_MAIN_DIR/cc.sh -o $OUT_PATH $IN_OBJECTS @$PROJ_BUILD_DIR/LS_LINK_FLAGS-$ARCH_NAME'
CMD_LINK_STATIC_LIB = 'rm -f $OUT_PATH && ar rcs $OUT_PATH $IN_OBJECTS'
CMD_LINK_PHONY = 'true'
STEP_A_ADAPT_AT_TOP_PROJ = '--'
STEP_A_ADAPT = '--'
STEP_B_BUILD = '
  SRCS = listItem() SRC_MAIN
  OBJS = jobsCompile() "$CMD_COMPILE" "$SRCS"
  BIN = jobsLink() "$CMD_LINK" "$OBJS"
'
STEP_C_CERTIFY = '--'
STEP_D_DEPLOY = '
  copyBinFilesToDirs() "$PROJ_BIN_FILE" "$S_DEPLOY_DIR/$S_DEPLOY_SUBDIR_BIN"
  PUB = listItem() SRC_HDR_PUB
  copyFilesToDirs() "$PUB" "$S_DEPLOY_DIR/$S_DEPLOY_SUBDIR_INC"
'
STEP_E_EXPORT = '--'
STEP_E_EXPORT_AT_TOP_PROJ = '--'
STEP_FAILURE = 'echo failed $PROJ_NAME >> $CONF_MAIN_DIR/../failure.log'
)";

// The compiler: gcc, after noting what it was asked to make (and, when
// SLOW holds a number, after sleeping that long).
const std::string kCc =
    "#!/bin/sh\n"
    "for a in \"$@\"; do case $a in *.o) o=${a##*/};; esac; done\n"
    "out=; prev=; for a in \"$@\"; do [ \"$prev\" = -o ] && out=${a##*/}; prev=$a; done\n"
    "echo \"$out\" >> \"$(dirname \"$0\")/../cc.log\"\n"
    "[ -n \"$SLOW\" ] && sleep \"$SLOW\"\n"
    "exec gcc \"$@\"\n";

class Build : public E2E {
 protected:
  void tree() {
    write("kilnworks_main_conf/kilnworks_main.conf", kBuildMain);
    write("kilnworks_main_conf/cc.sh", kCc);
    ::chmod((root() + "/kilnworks_main_conf/cc.sh").c_str(), 0755);
    write("tarn.conf", "");
    write("core/tarn.lib.conf", "");
    write("core/include/core.h", "int core(void);\n");
    write("core/src/core.c", "#include \"core.h\"\nint core(void) { return 41; }\n");
    write("app/tarn.exe.conf", "LS_NEED_LIBS = core\n");
    write("app/src/main.c",
          "#include <stdio.h>\n#include \"core.h\"\nint util(void);\n"
          "int main(void) { printf(\"%d\\n\", core() + util()); return 0; }\n");
    write("app/src/util.c", "int util(void) { return 1; }\n");
    settleFiles();
  }
  // What the compiler made since the last call, one output per line.
  Str made() {
    Str log;
    readTextFile(root() + "/cc.log", log);
    writeTextFile(root() + "/cc.log", "");
    return sortedLines(log);
  }
  Str program() {
    const std::string out = root() + "/.program-output";
    std::system((root() + "/_deploy/app/bin/app > " + out + " 2>&1").c_str());
    Str text;
    readTextFile(out, text);
    return text;
  }
  // Moves every file of the tree a minute into the past (and forgets what the
  // compiler made), so that what a test changes next is newer than all of it.
  void settle() {
    settleFiles();
    made();
  }
  RunResult build(const std::vector<std::string>& args = {}) {
    const RunResult r = run(args);
    EXPECT_EQ(r.status, 0) << r.err;
    return r;
  }
};

}  // namespace

TEST_F(Build, BuildsDeploysSkipsAndRuns) {
  tree();
  RunResult r = build();
  EXPECT_THAT(r.err, ContainsRegex("\\| Done \\| Time [0-9.]+ sec \\| bgt-jobs [0-9]+ \\| "
                                   "ret_code: 0\n$"));
  EXPECT_EQ(program(), "42\n");
  EXPECT_TRUE(exists(root() + "/_deploy/core/lib/libcore.a"));
  EXPECT_TRUE(exists(root() + "/_deploy/core/include/core.h"));
  EXPECT_EQ(made(), "app\ncore.c.o\nmain.c.o\nutil.c.o\n");
  r = build();
  EXPECT_THAT(r.err, HasSubstr("| Skip build steps. No new items. No reason to build again."));
  EXPECT_EQ(made(), "") << "no compiler started";
}

TEST_F(Build, RebuildsExactlyWhatChanged) {
  tree();
  build();
  settle();
  touch(root() + "/app/src/util.c");
  build();
  EXPECT_EQ(made(), "") << "a new time, the same bytes: no compiler starts";
  settle();
  write("app/src/util.c", "int util(void) { int one = 1; return one; }\n");
  build();
  EXPECT_EQ(made(), "app\nutil.c.o\n");
  settle();
  write("core/include/core.h", "int core(void); /* changed */\n");
  build();
  EXPECT_EQ(made(), "core.c.o\nmain.c.o\n")
      << "exactly the dependents of the header; objects with the same bytes link nothing";
  settle();
  write("app/tarn.exe.conf", "LS_NEED_LIBS = core\nLS_COMPILE_FLAGS = '-O1'\n");
  build();
  EXPECT_EQ(made(), "app\nmain.c.o\nutil.c.o\n") << "new flags compile all of app again";
  settle();
  write("core/src/core.c", "#include \"core.h\"\nint core(void) { return 9; }\n");
  build();
  EXPECT_EQ(made(), "app\ncore.c.o\n") << "a changed library relinks its user";
  EXPECT_EQ(program(), "10\n");
}

TEST_F(Build, ACompileErrorFailsTheRun) {
  tree();
  write("app/src/util.c", "int util(void) { return syntax error; }\n");
  const RunResult r = run({});
  EXPECT_EQ(r.status, 2);
  EXPECT_THAT(r.err, HasSubstr("error:")) << "the compiler's own message";
  EXPECT_THAT(r.err, HasSubstr("| Failed Goal 'all'"));
  Str failures;
  readTextFile(root() + "/failure.log", failures);
  EXPECT_THAT(failures, HasSubstr("failed app\n"));
  write("app/src/util.c", "int util(void) { return 1; }\n");
  build();
  EXPECT_EQ(program(), "42\n");
}

TEST_F(Build, MendedStaleness) {
  tree();
  write("app/src/extra.c", "#include \"gone.h\"\nint extra(void) { return GONE; }\n");
  write("app/src/gone.h", "#define GONE 3\n");
  build();
  settle();
  ::unlink((root() + "/app/src/gone.h").c_str());
  RunResult r = run({});
  EXPECT_EQ(r.status, 2) << "a vanished header compiles again and says so";
  EXPECT_THAT(r.err, HasSubstr("gone.h"));
  made();
  ::unlink((root() + "/app/src/extra.c").c_str());
  build();
  EXPECT_EQ(made(), "app\n") << "a source fewer relinks without its object";
  EXPECT_EQ(program(), "42\n");
}

TEST_F(Build, CleanDistcleanRebuildAndNonRecursive) {
  tree();
  build();
  settle();
  build({"clean"});
  EXPECT_FALSE(exists(root() + "/_build/app/obj_x64"));
  EXPECT_FALSE(exists(root() + "/_build/core/touch"));
  EXPECT_TRUE(exists(root() + "/_deploy/app/bin/app")) << "clean keeps what was deployed";
  build({"rebuild"});
  EXPECT_EQ(made(), "app\ncore.c.o\nmain.c.o\nutil.c.o\n");
  build({"distclean"});
  EXPECT_FALSE(exists(root() + "/_deploy/app"));
  EXPECT_FALSE(exists(root() + "/_build/core"));
  build({"-."});
  EXPECT_EQ(made(), "") << "-. builds the top project only";
  EXPECT_FALSE(exists(root() + "/_deploy/app/bin/app"));
  RunResult r = run({"all", "nonsense"});
  EXPECT_EQ(r.status, 2);
  EXPECT_THAT(r.err, HasSubstr("| Unknown goal 'nonsense'"));
  EXPECT_EQ(program().find("42"), 0u) << "all ran before the unknown goal";
}

TEST_F(Build, SubProjectsStartAsSoonAsTheirNeedsAreDone) {
  write("kilnworks_main_conf/kilnworks_main.conf",
        std::string(kNoSteps) +
            "S_BUILD_DIR_BASE = '${CONF_MAIN_DIR}/../_build/'\n"
            "WP_PROJ_DIR_YES = 'tarn.conf|tarn.*.conf'\n"
            "WP_SCAN_NOT = '_build|home|*.log|.stdin'\nLS_ARCH = x64\nPATH_OS_Linux = \"$PATH\"\n"
            "STEP_B_BUILD = 'run echo start $PROJ_NAME >> $CONF_MAIN_DIR/../order.log\n"
            "  $WAIT_FOR\n"
            "  run echo end $PROJ_NAME >> $CONF_MAIN_DIR/../order.log'\n"
            "WAIT_FOR = 'run true'\n");
  write("tarn.conf", "STEP_B_BUILD = '--'\n");
  // a ends only once b has started: they run together, or a fails.
  write("a/tarn.lib.conf",
        "WAIT_FOR = 'run i=0; while ! grep -q \"start b\" $CONF_MAIN_DIR/../order.log; do "
        "i=\\$((i+1)); [ \\$i -gt 200 ] && exit 1; sleep 0.05; done'\n");
  write("b/tarn.lib.conf", "");
  write("e/tarn.lib.conf", "LS_NEED_LIBS = a\n");
  RunResult r = run({"-j", "3", "-D", "g"});
  EXPECT_EQ(r.status, 0) << r.err;
  Str order;
  readTextFile(root() + "/order.log", order);
  EXPECT_GT(order.find("start e"), order.find("end a")) << "e after a:\n" << order;
  EXPECT_THAT(r.err, HasSubstr("| Goal Build SP done"));
}

// Every process whose command line mentions PATH.
static int aliveMentioning(const std::string& path) {
  int n = 0;
  ScanMap procs;
  lsFsPaths(".", procs, nullptr, {"/proc"}, {}, {}, FileKind::Dir);
  for (const auto& [dir, info] : procs) {
    Str cmd;
    if (!readTextFile(dir + "cmdline", cmd) || cmd.find(path) == Str::npos) continue;
    Str stat;
    readTextFile(dir + "stat", stat);
    const size_t close = stat.rfind(')');
    if (close != Str::npos && stat.size() > close + 2 && stat[close + 2] == 'Z') continue;
    ++n;
  }
  return n;
}

TEST_F(Build, InterruptsLeaveNothingBehindInEveryVariant) {
  for (const char* variant : {"--bgt", "--bgc", "--bgf", "--bgp"}) {
    for (int sig : {SIGINT, SIGTERM}) {
      tree();
      removeTree(root() + "/_build");
      removeTree(root() + "/_deploy");
      made();
      Started s = start({variant, "-j", "2"}, {{"SLOW", "30"}});
      for (int i = 0; i < 1000 && sizeOf(root() + "/cc.log") == 0; ++i) sleepMs(10);
      ASSERT_GT(sizeOf(root() + "/cc.log"), 0) << variant << ": a compile started";
      ::kill(s.pid, sig);
      const RunResult r = finish(s);
      EXPECT_EQ(r.status, 2) << variant << " " << sig;
      EXPECT_THAT(r.err, HasSubstr("SIG " + std::to_string(sig) + " pid ")) << variant;
      for (int i = 0; i < 100 && aliveMentioning(root()) > 0; ++i) sleepMs(20);
      EXPECT_EQ(aliveMentioning(root()), 0) << variant << " " << sig << ": nothing survives";
      ScanMap tmp;
      lsFs("", tmp, nullptr, root() + "/_build/tmp", FileKind::File);
      EXPECT_TRUE(tmp.empty()) << variant << ": no job file is left";
      build({variant});
      EXPECT_EQ(program(), "42\n") << variant << ": the next run builds a correct program";
    }
  }
}

TEST_F(Build, AKilledBuildIsCompletedByTheNextRun) {
  tree();
  Started s = start({"-j", "2"}, {{"SLOW", "1"}});
  for (int i = 0; i < 1000 && sizeOf(root() + "/cc.log") == 0; ++i) sleepMs(10);
  sleepMs(300);
  ::kill(s.pid, SIGKILL);
  finish(s);
  // Its children go on until they end by themselves.
  for (int i = 0; i < 500 && aliveMentioning(root()) > 0; ++i) sleepMs(20);
  ASSERT_EQ(aliveMentioning(root()), 0);
  build();
  EXPECT_EQ(program(), "42\n");
}

// The stamp of a successful run once took the process's fine clock at its
// end, later than the coarse time the kernel gives an edit made just after
// (or during) the run, so such an edit was never built.
TEST_F(Build, AnEditJustAfterOrDuringARunIsBuilt) {
  tree();
  build();
  write("core/src/core.c", "#include \"core.h\"\nint core(void) { return 1; }\n");
  build();
  EXPECT_EQ(program(), "2\n") << "the edit right after the run";

  // The top's last step edits a source of core, which was built before.
  write("tarn.conf",
        "STEP_E_EXPORT_AT_TOP_PROJ = 'echo \"int edited(void) { return 0; }\" >> "
        "$CONF_MAIN_DIR/../core/src/core.c'\n");
  build();
  write("tarn.conf", "");
  made();
  build();
  EXPECT_THAT(made(), HasSubstr("core.c.o")) << "the edit made while the run went on";
}

// A skip once trusted the stamp alone: deleted outputs stayed deleted, and
// what was deployed once stayed in the deploy tree for later builds to use.
TEST_F(Build, ASkipIsProvenAndTheDeployTreeHoldsExactlyTheLastDeploy) {
  tree();
  write("other/tarn.lib.conf", "");
  write("other/src/other.c", "int other(void) { return 5; }\n");
  build();
  removeTree(root() + "/_deploy");
  RunResult r = build({"-v"});
  EXPECT_THAT(r.err, ContainsRegex(">> Missing or changed output << [^\n]*/_deploy/app/bin/app"));
  EXPECT_EQ(program(), "42\n") << "the deploy tree is made again";
  ::unlink((root() + "/_build/app/obj_x64/app").c_str());
  build();
  EXPECT_TRUE(exists(root() + "/_build/app/obj_x64/app")) << "a removed program is linked again";

  // A renamed public header and a removed library leave nothing behind.
  ::rename((root() + "/core/include/core.h").c_str(), (root() + "/core/include/core2.h").c_str());
  write("core/src/core.c", "#include \"core2.h\"\nint core(void) { return 41; }\n");
  write("app/src/main.c",
        "#include <stdio.h>\n#include \"core2.h\"\nint util(void);\n"
        "int main(void) { printf(\"%d\\n\", core() + util()); return 0; }\n");
  removeTree(root() + "/other");
  build();
  EXPECT_TRUE(exists(root() + "/_deploy/core/include/core2.h"));
  EXPECT_FALSE(exists(root() + "/_deploy/core/include/core.h")) << "the old header is gone";
  EXPECT_FALSE(exists(root() + "/_deploy/other/lib/libother.a")) << "the removed library is gone";
  EXPECT_EQ(program(), "42\n");
  r = build();
  EXPECT_THAT(r.err, HasSubstr("No reason to build again"));
}

// The order of sub-projects once came from what they said in the last run:
// a library newly needed was built alongside its user, which linked it old.
TEST_F(Build, ANewlyNeededLibraryIsOrderedByThisRunsProjectFiles) {
  tree();
  write("other/tarn.lib.conf", "");
  write("other/src/other.c", "int other(void) { return 5; }\n");
  build();
  write("app/tarn.exe.conf", "LS_NEED_LIBS = 'core other'\n");
  write("app/src/util.c", "int other(void);\nint util(void) { return other(); }\n");
  write("other/src/other.c", "int other(void) { return 7; }\n");
  const RunResult r = build({"-D", "g"});
  EXPECT_THAT(r.err, ContainsRegex("app : (core other|other core)"));
  EXPECT_EQ(program(), "48\n");
}

namespace {

// The tree of Build, built with the scheduler's trace, where the top's
// project file can be rewritten to make the top run its sub-projects while
// nothing of theirs changed.
class ProvenSkip : public Build {
 protected:
  RunResult buildTraced() {
    const RunResult r = run({"-D", "g"}, env_);
    EXPECT_EQ(r.status, 0) << r.err;
    return r;
  }
  // Every sub-project runs with nothing of its own changed: the proof of a
  // run that built is taken while its outputs were being written, and
  // proves nothing until a run that found nothing to do replaces it. Twice,
  // since a user of a library rebuilt just before may build once more.
  void proveAll() {
    for (int i = 0; i < 2; ++i) {
      write("tarn.conf", "# " + std::to_string(++touches_) + "\n");
      buildTraced();
    }
    made();
  }
  // When each sub-project's instance last started.
  std::map<std::string, int64_t> starts() {
    std::map<std::string, int64_t> out;
    for (const char* name : {"core", "app"})
      out[name] = mtimeOf(root() + "/_build/" + name + "/touch/RUN_START");
    return out;
  }
  // Every deployed file and its bytes.
  std::map<std::string, std::string> deployed() {
    ScanMap files;
    lsFsPaths("R", files, nullptr, {root() + "/_deploy"}, {}, {}, FileKind::File);
    std::map<std::string, std::string> out;
    for (const auto& [path, info] : files) readTextFile(path, out[path]);
    return out;
  }
  std::map<std::string, std::string> env_ = {{"APP_VALUE", "0"}};
  int touches_ = 0;
};

}  // namespace

// A parent may leave a sub-project's instance unstarted only when its last
// run's proof shows it would find nothing to do: any change it would have
// found must start it, and it must then do the work.
TEST_F(ProvenSkip, EveryChangeStartsTheChildThatHasWork) {
  tree();
  write("app/tarn.exe.conf",
        "LS_NEED_LIBS = core\nLS_CACHE_VARS = APP_VALUE\n"
        "LS_COMPILE_FLAGS = '-O0 -DAPP_VALUE=$APP_VALUE'\n");
  write("app/src/util.c", "int util(void) { return 1 + APP_VALUE; }\n");
  buildTraced();
  proveAll();

  // Nothing changed below the top: neither instance starts.
  auto before = starts();
  write("tarn.conf", "# again\n");
  RunResult r = buildTraced();
  EXPECT_EQ(starts(), before);
  EXPECT_THAT(r.err, HasSubstr("| Goal == core skipped: proven up to date"));
  EXPECT_THAT(r.err, HasSubstr("| Goal == app skipped: proven up to date"));
  EXPECT_THAT(r.err, HasSubstr("~~ kilnworks 2 | app | Skip build steps. No new items. No "
                               "reason to build again."))
      << "the parent writes what the child would have written";
  EXPECT_EQ(made(), "");

  const struct {
    const char* what;
    std::function<void()> change;
    StrVec started;  // the sub-projects whose instance must start
    StrVec made;     // what the compiler must make then (at least)
  } cases[] = {
      {"an edited source (and so a rebuilt needed library)",
       [&] { write("core/src/core.c", "#include \"core.h\"\nint core(void) { return 40; }\n"); },
       {"core", "app"},
       {"core.c.o", "app"}},
      {"a new source",
       [&] { write("app/src/extra.c", "int extra(void) { return 0; }\n"); },
       {"app"},
       {"extra.c.o", "app"}},
      {"a removed source",
       [&] { ::unlink((root() + "/app/src/extra.c").c_str()); },
       {"app"},
       {"app"}},
      {"an edited header of a needed library",
       [&] { write("core/include/core.h", "int core(void);\nint unused(void);\n"); },
       {"core", "app"},
       {"core.c.o", "main.c.o"}},
      {"an edited project file",
       [&] {
         write("app/tarn.exe.conf",
               "LS_NEED_LIBS = core\nLS_CACHE_VARS = APP_VALUE\n"
               "LS_COMPILE_FLAGS = '-O1 -DAPP_VALUE=$APP_VALUE'\n");
       },
       {"app"},
       {"main.c.o", "util.c.o", "app"}},
      {"an environment variable the configuration reads",
       [&] {
         env_["APP_VALUE"] = "5";
         // The top's own configuration does not read it: without a change
         // of its own the top would not look at its sub-projects at all.
         write("tarn.conf", "# env\n");
       },
       {"app"},
       {"util.c.o", "app"}},
      {"a removed output",
       [&] { ::unlink((root() + "/_build/app/obj_x64/main.c.o").c_str()); },
       {"app"},
       {"main.c.o"}},
      {"a removed deployed file", [&] { removeTree(root() + "/_deploy/core"); }, {"core"}, {}},
  };
  for (const auto& c : cases) {
    before = starts();
    c.change();
    r = buildTraced();
    const auto after = starts();
    for (const Str& name : c.started) {
      EXPECT_NE(after.at(name), before.at(name)) << c.what << ": " << name << " was not started";
      EXPECT_THAT(r.err, HasSubstr("| Goal == " + name + " started: ")) << c.what;
    }
    const Str compiled = made();
    for (const Str& out : c.made)
      EXPECT_THAT(compiled, ContainsRegex("(^|\n)" + out + "\n")) << c.what;
    proveAll();
  }
  EXPECT_TRUE(exists(root() + "/_deploy/core/lib/libcore.a")) << "deployed again";
  EXPECT_EQ(program(), "46\n");

  // One changed sub-project: only its instance starts, and the tree ends as
  // a clean build of it does.
  before = starts();
  write("app/src/util.c", "int util(void) { return 2 + APP_VALUE; }\n");
  r = buildTraced();
  const auto after = starts();
  EXPECT_EQ(after.at("core"), before.at("core")) << "core's instance started";
  EXPECT_NE(after.at("app"), before.at("app"));
  EXPECT_THAT(r.err, HasSubstr("| Goal == core skipped: proven up to date"));
  EXPECT_EQ(made(), "app\nutil.c.o\n");
  EXPECT_EQ(program(), "47\n");
  const auto incremental = deployed();
  ASSERT_FALSE(incremental.empty());
  const RunResult clean = run({"distclean-all"}, env_);
  ASSERT_EQ(clean.status, 0) << clean.err;
  EXPECT_EQ(deployed(), incremental) << "the same bytes as a clean build";
}

// What a configuration line runs is in no file a proof could hold: the
// instance of such a sub-project is started every time.
TEST_F(ProvenSkip, AChildWhoseConfigurationRunsAProgramIsAlwaysStarted) {
  tree();
  write("core/tarn.lib.conf", "run echo ran >> ../ran.log\n");
  buildTraced();
  proveAll();
  Str before;
  readTextFile(root() + "/ran.log", before);
  write("tarn.conf", "# again\n");
  const RunResult r = buildTraced();
  Str after;
  readTextFile(root() + "/ran.log", after);
  EXPECT_EQ(after, before + "ran\n");
  EXPECT_THAT(r.err, HasSubstr("| Goal == core started: no proof"));
  EXPECT_THAT(r.err, HasSubstr("| Goal == app skipped: proven up to date"));
}
