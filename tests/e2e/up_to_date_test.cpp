// The per-output up-to-date check on a real compiler: what makes an object
// again and what does not, whatever happens to the files' times.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "fs/fs_change.h"
#include "fs/fs_query.h"
#include "harness.h"
#include "lines.h"
#include "runtime/clock.h"
#include "runtime/text_file.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// One program project at the root, compiled by "mycc", found on PATH: a
// wrapper of gcc that notes what it was asked to make.
const std::string kMain = R"(S_BUILD_DIR_BASE = '${CONF_TREE_DIR}/_build/'
S_DEPLOY_DIR_BASE = '${CONF_TREE_DIR}/_deploy/'
WP_SCAN_NOT = '_build|_deploy|bin|*.log'
WP_PROJ_DIR_YES = 'tarn.conf|tarn.*.conf'
WP_SRC_MAIN_YES = '*.c'
WP_SRC_HDR_YES = '*.h'
WP_SRC_HDR_PUB_YES = 'include'
LS_ARCH = x64
PATH_OS_Linux = "$PATH"
CMD_COMPILE = 'mycc -c $IN_PATH -o $OUT_PATH -MD -MF $OUT_PATH.dep @$PROJ_BUILD_DIR/LS_COMPILE_FLAGS-$ARCH_NAME'
CMD_LINK_EXE = 'mycc -o $OUT_PATH $IN_OBJECTS'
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

std::string compiler(const std::string& version) {
  return "#!/bin/sh\n# " + version +
         "\nout=; prev=; for a in \"$@\"; do [ \"$prev\" = -o ] && out=${a##*/}; prev=$a; done\n"
         "echo \"$out\" >> \"$(dirname \"$0\")/../cc.log\"\nexec gcc \"$@\"\n";
}

class OutputsUpToDate : public E2E {
 protected:
  // The project, in DIR below the root.
  void tree(const std::string& dir = "p") {
    dir_ = root() + "/" + dir;
    write(dir + "/kilnworks_main_conf/kilnworks_main.conf", kMain);
    setCompiler("1");
    write(dir + "/tarn.exe.conf", "");
    write(dir + "/inc/cfg.h", "#define VALUE 1\n");
    write(dir + "/src/main.c",
          "#include <stdio.h>\n#include \"cfg.h\"\nint util(void);\n"
          "int main(void) { printf(\"%d\\n\", VALUE + util()); return 0; }\n");
    write(dir + "/src/util.c", "int util(void) { return 10; }\n");
  }
  void setCompiler(const std::string& version) {
    write(rel() + "/bin/mycc", compiler(version));
    ::chmod((dir() + "/bin/mycc").c_str(), 0755);
  }
  const std::string& dir() const { return dir_; }
  std::string rel() const { return dir_.substr(root().size() + 1); }
  RunResult build(const std::vector<std::string>& args = {}) {
    const char* path = std::getenv("PATH");
    const RunResult r =
        run(args, {{"PATH", dir() + "/bin:" + (path != nullptr ? path : "")}}, dir());
    EXPECT_EQ(r.status, 0) << r.err;
    return r;
  }
  // What the compiler made since the last call, one output per line.
  Str made() {
    Str log;
    readTextFile(dir() + "/cc.log", log);
    writeTextFile(dir() + "/cc.log", "");
    return sortedLines(log);
  }
  // The whole project is built again, as after any change of its inputs:
  // the decision per output is what is left.
  void forgetSuccess() {
    ASSERT_EQ(std::system(("rm -f '" + dir() + "'/_build/*/touch/STEP_SUCCESS").c_str()), 0);
  }
  Str program() {
    const std::string out = dir() + "/.out";
    std::system(("'" + obj(pathName()) + "' > '" + out + "' 2>&1").c_str());
    Str text;
    readTextFile(out, text);
    return text;
  }
  std::string obj(const std::string& name) {
    return dir() + "/_build/" + pathName() + "/obj_x64/" + name;
  }
  std::string pathName() const { return dir_.substr(dir_.rfind('/') + 1); }
  // Sets PATH's modification time SECONDS back from now.
  void back(const std::string& path, int seconds) {
    ASSERT_TRUE(touch(dir() + "/" + path, nowWallNs() - int64_t{seconds} * 1'000'000'000,
                      TouchMode::ExistingOnly));
  }

 private:
  std::string dir_;
};

}  // namespace

TEST_F(OutputsUpToDate, RestoredOlderFileIsCompiled) {
  tree();
  build();
  EXPECT_EQ(made(), "main.c.o\np\nutil.c.o\n");
  back("src/util.c", 3600);
  write(rel() + "/restore/util.c", "int util(void) { return 20; }\n");
  back("restore/util.c", 7200);
  // cp -p: new bytes, with a time older than the object's.
  ASSERT_EQ(
      std::system(("cp -p '" + dir() + "/restore/util.c' '" + dir() + "/src/util.c'").c_str()), 0);
  ASSERT_EQ(std::system(("rm -r '" + dir() + "/restore'").c_str()), 0);
  // Nothing else changed: the restore alone must bring the project's steps back.
  build();
  EXPECT_EQ(made(), "p\nutil.c.o\n");
  EXPECT_EQ(program(), "21\n");
}

TEST_F(OutputsUpToDate, TouchedSourcesStartNoCompiler) {
  tree();
  build();
  made();
  for (const char* f : {"src/main.c", "src/util.c", "inc/cfg.h", "bin/mycc"})
    ASSERT_TRUE(touch(dir() + "/" + f));
  const RunResult r = build({"-D", "o"});
  EXPECT_THAT(r.err, Not(HasSubstr("Skip build steps"))) << "the project itself is built again";
  EXPECT_EQ(made(), "") << r.err;
  EXPECT_THAT(r.err, HasSubstr("Up to date " + obj("main.c.o")));
  write(rel() + "/inc/cfg.h", "#define VALUE 2\n");
  forgetSuccess();
  const RunResult edit = build({"-D", "o"});
  EXPECT_EQ(made(), "main.c.o\np\n");
  EXPECT_THAT(edit.err, HasSubstr("Rebuild " + obj("main.c.o") + ": newer prerequisite " + dir() +
                                  "/inc/cfg.h"));
  EXPECT_THAT(edit.err, HasSubstr("Up to date " + obj("util.c.o")));
  EXPECT_EQ(program(), "12\n");
}

TEST_F(OutputsUpToDate, ShadowingHeaderIsCompiled) {
  tree();
  build();
  made();
  // src/ is searched first for "cfg.h" included by src/main.c.
  write(rel() + "/src/cfg.h", "#define VALUE 5\n");
  const RunResult r = build({"-D", "o"});
  EXPECT_EQ(made(), "main.c.o\np\n");
  EXPECT_THAT(r.err,
              HasSubstr("new header " + dir() + "/src/cfg.h shadows " + dir() + "/inc/cfg.h"));
  EXPECT_EQ(program(), "15\n");
}

TEST_F(OutputsUpToDate, ReplacedCompilerCompilesAgain) {
  tree();
  build();
  made();
  setCompiler("2");
  forgetSuccess();
  build();
  EXPECT_EQ(made(), "main.c.o\np\nutil.c.o\n");
  forgetSuccess();
  build();
  EXPECT_EQ(made(), "") << "the new compiler is recorded";
}

TEST_F(OutputsUpToDate, DamagedDependencyFileCompilesAgain) {
  tree();
  build();
  made();
  const std::string dep = obj("main.c.o.dep");
  struct Case {
    const char* what;
    std::function<void()> damage;
  };
  for (const Case& c : {
           Case{"random bytes",
                [&] {
                  ASSERT_TRUE(writeTextFile(dep, std::string("\x7f"
                                                             "ELF\x02\x01\0\0\x9c\xff",
                                                             10)));
                }},
           Case{"empty", [&] { ASSERT_TRUE(writeTextFile(dep, "")); }},
           Case{"a 50 MB line",
                [&] {
                  ASSERT_TRUE(writeTextFile(dep, "main.c.o: a.h"));
                  ASSERT_EQ(::truncate(dep.c_str(), 50 << 20), 0);
                }},
           Case{"a FIFO",
                [&] {
                  ::unlink(dep.c_str());
                  ASSERT_EQ(::mkfifo(dep.c_str(), 0644), 0);
                }},
       }) {
    c.damage();
    forgetSuccess();
    const RunResult r = build({"-D", "o"});
    EXPECT_EQ(made(), "main.c.o\n") << c.what << "\n" << r.err;
    EXPECT_THAT(r.err,
                HasSubstr("Rebuild " + obj("main.c.o") + ": dependency file unreadable " + dep))
        << c.what;
    forgetSuccess();
    build();
    EXPECT_EQ(made(), "") << c.what << ": the compiler wrote a good one";
  }
}

TEST_F(OutputsUpToDate, BlanksInNamesAreNoChange) {
  tree("with blank");
  // Every header next to its source: no include directory is passed.
  write(rel() + "/tarn.exe.conf",
        "CMD_COMPILE = 'mycc -c $IN_PATH -o $OUT_PATH -MD -MF $OUT_PATH.dep'\n");
  write(rel() + "/src/cfg.h", "#define VALUE 1\n");
  ASSERT_EQ(::unlink((dir() + "/inc/cfg.h").c_str()), 0);
  write(rel() + "/src/my hdr.h", "#define MORE 100\n");
  write(rel() + "/src/util.c", "#include \"my hdr.h\"\nint util(void) { return MORE; }\n");
  build();
  EXPECT_EQ(made(), "main.c.o\nutil.c.o\nwith blank\n");
  forgetSuccess();
  build();
  EXPECT_EQ(made(), "") << "every name of the dependency file is found";
  write(rel() + "/src/my hdr.h", "#define MORE 200\n");
  forgetSuccess();
  build();
  EXPECT_EQ(made(), "util.c.o\nwith blank\n");
  EXPECT_EQ(program(), "201\n");
}
