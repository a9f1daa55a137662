// Trees laid out the way existing projects lay them out, built with the
// default configuration and project files of a few lines, with the real
// compilers.
#include <gmock/gmock.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

#include "fs/fs_change.h"
#include "fs/fs_query.h"
#include "harness.h"
#include "lines.h"
#include "patterns/fs_listing.h"
#include "runtime/clock.h"
#include "runtime/text_file.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

class RealTrees : public E2E {
 protected:
  void SetUp() override {
    // A launcher that notes the file each compile makes, then compiles.
    write("launch.sh",
          "#!/bin/sh\nout=; prev=; for a in \"$@\"; do [ \"$prev\" = -o ] && out=${a##*/}; "
          "prev=$a; done\necho \"$out\" >> \"$(dirname \"$0\")/made.log\"\nexec \"$@\"\n");
    ::chmod((root() + "/launch.sh").c_str(), 0755);
  }
  std::string dir(const std::string& tree) { return root() + "/" + tree; }
  // A copy of the fixture tree NAME of tests/e2e/layouts/.
  void layout(const std::string& name) {
    ASSERT_EQ(std::system(("cp -r '" KILNWORKS_SOURCE_DIR "/tests/e2e/layouts/" + name + "' '" +
                           root() + "/'")
                              .c_str()),
              0);
  }
  // A file's modification time.
  int64_t timeOf(const std::string& path) { return readInfo(path).mtime; }
  RunResult build(const std::string& tree, std::map<std::string, std::string> env = {},
                  std::vector<std::string> args = {}) {
    if (env.count("S_LAUNCHER") == 0) env["S_LAUNCHER"] = root() + "/launch.sh";
    args.insert(args.begin(), {"-C", dir(tree)});
    return run(args, env);
  }
  // What the compiler made since the last call, one output per line.
  Str made() {
    Str log;
    readTextFile(root() + "/made.log", log);
    writeTextFile(root() + "/made.log", "");
    return sortedLines(log);
  }
  Str output(const std::string& program) {
    const std::string out = root() + "/.program-output";
    std::system((program + " > " + out + " 2>&1").c_str());
    Str text;
    readTextFile(out, text);
    return text;
  }
  // Every file of the tree a minute into the past, so that what a test
  // changes next is newer than all of it.
  void settle(const std::string& tree) {
    // The sources only: a test program whose time changed runs again.
    for (const auto& entry : std::filesystem::directory_iterator(dir(tree))) {
      const std::string name = entry.path().filename().string();
      if (name == "_build" || name == "_deploy") continue;
      if (entry.is_directory())
        settleFiles(entry.path().string());
      else
        touch(entry.path().string(), nowWallNs() - 60'000'000'000, TouchMode::ExistingOnly);
    }
    made();
  }
};

}  // namespace

// A phony project is a directory of sub-projects: the examples, tests and
// contributed code lying about in it are none of its business.
TEST_F(RealTrees, PhonyProjectCompilesNothingOfItsOwn) {
  write("t/kilnworks.conf", "PROJ_BIN_TYPE = phony\n");
  write("t/examples/demo.c", "#error an example is no part of the build\n");
  write("t/tests/broken.c", "#error nor is a test lying in the top\n");
  write("t/contrib/tool/tool.c", "#error nor contributed code\n");
  write("t/core/kilnworks.conf", "PROJ_BIN_TYPE = lib\n");
  write("t/core/include/core.h", "int core(void);\n");
  write("t/core/src/core.c", "#include \"core.h\"\nint core(void) { return 7; }\n");
  RunResult r = build("t");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(made(), "core.c.o\n");
  EXPECT_FALSE(exists(dir("t") + "/_build/t/obj__/demo.c.o"));

  // A directory of tests that needs a library asks for its tests.
  write("t/check/kilnworks.conf",
        "PROJ_BIN_TYPE = phony\nN_PHONY_TESTS = 1\nWP_TEST_SRC = '*'\nLS_NEED_LIBS = core\n");
  write("t/check/t_core.c",
        "#include <stdio.h>\n#include \"core.h\"\n"
        "int main(void) { puts(\"checked core\"); return core() == 7 ? 0 : 1; }\n");
  r = build("t");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.err, HasSubstr("checked core"));
}

// A program names the library it calls; what that library needs in turn is
// the library's business.
TEST_F(RealTrees, NeededLibrariesBringWhatTheyNeed) {
  write("t/kilnworks.conf", "PROJ_BIN_TYPE = phony\n");
  write("t/base/kilnworks.conf", "PROJ_BIN_TYPE = lib\nLS_NEED_LIBS_STD = m\n");
  write("t/base/include/base.h", "double base_val(double);\n");
  write("t/base/src/base.c",
        "#include <math.h>\n#include \"base.h\"\n"
        "double base_val(double x) { return sqrt(x); }\n");
  write("t/kv/kilnworks.conf", "PROJ_BIN_TYPE = lib\nLS_NEED_LIBS = base\n");
  write("t/kv/include/kv.h", "#include \"base.h\"\nint kv_get(void);\n");
  write("t/kv/src/kv.c", "#include \"kv.h\"\nint kv_get(void) { return (int)base_val(49.0); }\n");
  write("t/app/kilnworks.conf", "PROJ_BIN_TYPE = exe\nLS_NEED_LIBS = kv\n");
  write("t/app/src/main.c",
        "#include <stdio.h>\n#include \"kv.h\"\nint main(void) { printf(\"%d\\n\", kv_get()); "
        "return 0; }\n");
  const RunResult r = build("t");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(output(dir("t") + "/_deploy/app/bin/app"), "7\n");

  // base changes behind kv's back: the program links it again.
  settle("t");
  write("t/base/src/base.c",
        "#include <math.h>\n#include \"base.h\"\n"
        "double base_val(double x) { return sqrt(x) + 1; }\n");
  EXPECT_EQ(build("t").status, 0);
  EXPECT_EQ(output(dir("t") + "/_deploy/app/bin/app"), "8\n");
}

// Users of a library write #include "kv/kv.h", and its headers include
// each other the same way.
TEST_F(RealTrees, PublicHeadersKeepTheirPathsBelowInclude) {
  write("t/kilnworks.conf", "PROJ_BIN_TYPE = phony\n");
  write("t/kv/kilnworks.conf", "PROJ_BIN_TYPE = lib\n");
  write("t/kv/include/kv/kv.h", "#include \"kv/status.h\"\nkv_status kv_open(void);\n");
  write("t/kv/include/kv/status.h", "typedef int kv_status;\n");
  write("t/kv/docs/api/open.md", "kv_open opens.\n");
  write("t/kv/src/kv.c", "#include \"kv/kv.h\"\nkv_status kv_open(void) { return 3; }\n");
  write("t/app/kilnworks.conf", "PROJ_BIN_TYPE = exe\nLS_NEED_LIBS = kv\n");
  write("t/app/main.c",
        "#include <stdio.h>\n#include \"kv/kv.h\"\nint main(void) { printf(\"%d\\n\", kv_open()); "
        "return 0; }\n");
  const RunResult r = build("t");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(output(dir("t") + "/_deploy/app/bin/app"), "3\n");
  for (const char* f : {"include/kv/kv.h", "include/kv/status.h", "doc/api/open.md"})
    EXPECT_TRUE(exists(dir("t") + "/_deploy/kv/" + f)) << f;
}

// The roots a project includes from are include directories; a header kept
// for another platform is not one.
TEST_F(RealTrees, IncludeDirectoriesAreTheRootsNotEveryHeadersDirectory) {
  write("kv/kilnworks.conf", "PROJ_BIN_TYPE = exe\nWP_SRC_INC_DIR_ADD = linux\n");
  write("kv/port/win/stdint.h", "#error the header of another platform\n");
  write("kv/port/port.h", "#include <stdint.h>\n#include \"config.h\"\n");
  for (const char* platform : {"win32", "mac"})
    write(std::string("kv/") + platform + "/config.h", "#error not this platform's\n");
  write("kv/linux/config.h", "#define KV_PLATFORM \"linux\"\n");
  write("kv/db/dbformat.h", "#include \"port/port.h\"\n");
  write("kv/db/db.c",
        "#include <stdio.h>\n#include \"db/dbformat.h\"\n#include \"kv/version.h\"\n"
        "int main(void) { uint32_t v = KV_VERSION; printf(\"%s %u\\n\", KV_PLATFORM, v); "
        "return 0; }\n");
  write("kv/include/kv/version.h", "#define KV_VERSION 120u\n");
  const RunResult r = build("kv");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(output(dir("kv") + "/_deploy/kv/bin/kv"), "linux 120\n");
}

// The directory's name is no binary's name: programs/, lib/ and a versioned
// directory make the binaries their project files name, and other projects
// need a library by that name.
TEST_F(RealTrees, ProjectFilesNameTheirBinaries) {
  write("t/kilnworks.conf", "PROJ_BIN_TYPE = phony\n");
  write("t/lib/kilnworks.conf", "PROJ_BIN_TYPE = lib\nPROJ_BIN_NAME = squash\n");
  write("t/lib/include/squash.h", "int squash(int);\n");
  write("t/lib/squash.c", "#include \"squash.h\"\nint squash(int x) { return x / 2; }\n");
  write("t/programs/kilnworks.conf",
        "PROJ_BIN_TYPE = exe\nPROJ_BIN_NAME = squash\nLS_NEED_LIBS = squash\n");
  write("t/programs/cli.c",
        "#include <stdio.h>\n#include \"squash.h\"\n"
        "int main(void) { printf(\"%d\\n\", squash(8)); return 0; }\n");
  // Needed by a name that sorts after its user's, so only the order of the
  // dependencies builds it first.
  write("t/zkv-1.20/kilnworks.conf",
        "PROJ_BIN_TYPE = lib\nPROJ_BIN_NAME = kv\nLS_NEED_LIBS = squash\n");
  write("t/zkv-1.20/include/kv.h", "int kv(void);\n");
  write("t/zkv-1.20/kv.c",
        "#include \"kv.h\"\n#include \"squash.h\"\nint kv(void) { return squash(6); }\n");
  write("t/app/kilnworks.conf", "PROJ_BIN_TYPE = exe\nLS_NEED_LIBS = kv\n");
  write("t/app/main.c",
        "#include <stdio.h>\n#include \"kv.h\"\nint main(void) { printf(\"%d\\n\", kv()); return "
        "0; }\n");
  const RunResult r = build("t");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(output(dir("t") + "/_deploy/programs/bin/squash"), "4\n");
  EXPECT_EQ(output(dir("t") + "/_deploy/app/bin/app"), "3\n");
  EXPECT_TRUE(exists(dir("t") + "/_deploy/squash/lib/libsquash.a"));
  EXPECT_TRUE(exists(dir("t") + "/_deploy/kv/lib/libkv.a"));
  EXPECT_FALSE(exists(dir("t") + "/_build/lib/obj__/liblib.a"));

  write("t/lib/kilnworks.conf", "PROJ_BIN_TYPE = lib\nPROJ_BIN_NAME = 'bad name'\n");
  // The top prepares the changed sub-project quietly; run there, it says why.
  EXPECT_EQ(build("t").status, 2);
  const RunResult bad = build("t/lib");
  EXPECT_EQ(bad.status, 2);
  EXPECT_THAT(bad.err, HasSubstr("Wrong PROJ_BIN_NAME 'bad name'"));
}

// Each compiler and build type keeps its objects: going back to one starts
// no compiler.
TEST_F(RealTrees, SwitchingCompilerOrBuildTypeAndBackCompilesNothing) {
  write("db/kilnworks.conf", "PROJ_BIN_TYPE = exe\nPROJ_BIN_NAME = db\n");
  write("db/engine.c",
        "int engine(void) {\n#ifdef NDEBUG\nreturn 1;\n#else\nreturn 2;\n#endif\n}\n");
  write("db/shell.c",
        "#include <stdio.h>\nint engine(void);\nint main(void) { printf(\"%d\\n\", engine()); "
        "return 0; }\n");
  const std::string program = dir("db") + "/_deploy/db/bin/db";
  ASSERT_EQ(build("db").status, 0);
  EXPECT_EQ(made(), "engine.c.o\nshell.c.o\n");
  EXPECT_EQ(output(program), "1\n");
  ASSERT_EQ(build("db", {{"S_BUILD_TYPE", "debug"}}).status, 0);
  EXPECT_EQ(made(), "engine.c.o\nshell.c.o\n") << "another build type compiles";
  EXPECT_EQ(output(program), "2\n");
  RunResult r = build("db");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(made(), "") << "back to release: its objects are there";
  EXPECT_EQ(output(program), "1\n") << "and its program is deployed again";
  ASSERT_EQ(build("db", {{"S_COMPILER", "clang"}}).status, 0);
  EXPECT_EQ(made(), "engine.c.o\nshell.c.o\n");
  r = build("db", {{"S_COMPILER", "gcc"}});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(made(), "") << "gcc named or the default are one";
  EXPECT_TRUE(exists(dir("db") + "/_build/db/obj__/clang-release/db"));
  ASSERT_EQ(build("db", {}, {"clean"}).status, 0);
  EXPECT_FALSE(exists(dir("db") + "/_build/db/obj__")) << "clean removes every one of them";
}

// What a newcomer gets wrong is named, with the file or name involved.
TEST_F(RealTrees, ClearErrorsForCommonMistakes) {
  // No sources: none at all, only a link, only excluded ones.
  write("nosrc/kilnworks.conf", "PROJ_BIN_TYPE = exe\n");
  write("nosrc/README", "nothing to build\n");
  RunResult r = build("nosrc");
  EXPECT_EQ(r.status, 2);
  EXPECT_THAT(r.err, HasSubstr("| No sources for the exe 'nosrc' in " + dir("nosrc") +
                               ": no file of it matches WP_SRC_MAIN_YES '*.c|"));
  EXPECT_THAT(r.err, Not(HasSubstr("Cannot copy")));
  write("elsewhere/main.c", "int main(void) { return 0; }\n");
  ASSERT_EQ(::symlink("../elsewhere/main.c", (dir("nosrc") + "/main.c").c_str()), 0);
  r = build("nosrc", {}, {"-v"});
  EXPECT_EQ(r.status, 2);
  EXPECT_THAT(r.err, HasSubstr("links are not followed, and 1 are left out, such as 'main.c'"));
  EXPECT_THAT(r.err, HasSubstr("| Links are not followed: 1 left out of the build: main.c\n"))
      << "said once with -v";

  // Needed libraries that no project makes: warned, and named.
  write("t/kilnworks.conf", "PROJ_BIN_TYPE = phony\n");
  write("t/app/kilnworks.conf", "PROJ_BIN_TYPE = exe\nLS_NEED_LIBS = m\n");
  write("t/app/main.c",
        "#include <math.h>\n#include <stdio.h>\n"
        "int main(int argc, char** argv) { (void)argv; printf(\"%.0f\\n\", sqrt(argc * 9.0)); "
        "return 0; }\n");
  r = build("t");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.err, HasSubstr("| LS_NEED_LIBS names 'm', but no project of this tree makes that "
                               "library (nothing in '" +
                               dir("t") + "/_deploy/m'); -lm links the system's /"));
  EXPECT_THAT(r.err, HasSubstr("(a system library belongs in LS_NEED_LIBS_STD)"));
  EXPECT_EQ(output(dir("t") + "/_deploy/app/bin/app"), "3\n");
  write("t/app/kilnworks.conf", "PROJ_BIN_TYPE = exe\nLS_NEED_LIBS = corr\n");
  r = build("t");
  EXPECT_EQ(r.status, 2);
  EXPECT_THAT(r.err, HasSubstr("| LS_NEED_LIBS names 'corr', but no project of this tree makes "
                               "that library"));
  EXPECT_THAT(r.err, HasSubstr("-lcorr links nothing found in the system's library directories"));

  // Public headers named by their path; a file named docs is no document.
  write("pub/kilnworks.conf", "PROJ_BIN_TYPE = lib\nWP_SRC_HDR_PUB_YES = 'src/f.h|*/g.h'\n");
  write("pub/src/f.h", "int f(void);\n");
  write("pub/src/sub/g.h", "int g(void);\n");
  write("pub/src/h.h", "int h(void);\n");
  write("pub/src/f.c", "#include \"f.h\"\nint f(void) { return 1; }\n");
  write("pub/docs", "#!/bin/sh\necho a script that makes the documents\n");
  write("pub/docs.d/x", "");
  write("pub/doc/guide.md", "# Guide\n");
  r = build("pub");
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string deployed = dir("pub") + "/_deploy/pub/";
  EXPECT_TRUE(exists(deployed + "include/f.h"));
  EXPECT_TRUE(exists(deployed + "include/g.h"));
  EXPECT_FALSE(exists(deployed + "include/h.h"));
  EXPECT_TRUE(exists(deployed + "doc/guide.md"));
  EXPECT_FALSE(exists(deployed + "doc/docs"));
}

// A C++ key-value store in a versioned directory, with its unit tests spread
// over its directories and a shared test harness, the C++ compression
// library it uses (whose configuration headers lie in one directory per
// platform), and a tool that uses the store.
TEST_F(RealTrees, KeyValueStoreWithItsCompressionLibraryAndUnitTests) {
  layout("kvtree");
  RunResult r = build("kvtree");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(
      made(),
      "coding.cc.o\ncoding_test.cc.o\ndb_impl.cc.o\ndb_test.cc.o\nmain.cc.o\nsnappy-test.cc.o\n"
      "snappy.cc.o\nsnappy_unittest.cc.o\ntestharness.cc.o\ntestutil.cc.o\n");
  EXPECT_THAT(r.err, HasSubstr("db_test: 1 tests, PASS"));
  EXPECT_THAT(r.err, HasSubstr("coding_test: 1 tests, PASS"));
  EXPECT_THAT(r.err, HasSubstr("snappy_unittest: PASS"));
  EXPECT_EQ(output(dir("kvtree") + "/_deploy/kvtool/bin/kvtool"), "hello hello\n");
  for (const char* f : {"kv/lib/libkv.a", "kv/include/kv/db.h", "kv/include/kv/status.h",
                        "snappy/lib/libsnappy.a", "snappy/include/snappy.h"})
    EXPECT_TRUE(exists(dir("kvtree") + "/_deploy/" + f)) << f;
  r = build("kvtree");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(made(), "");

  // One source of the library: one compile; the tests are linked again, not
  // compiled, and run again.
  settle("kvtree");
  const std::string tests = dir("kvtree") + "/_build/kvstore-1.20/obj__/gcc-release/test/";
  const int64_t linked = timeOf(tests + "db_test");
  // (Code of its own: an object of the same bytes would link nothing again.)
  write("kvtree/kvstore-1.20/util/coding.cc",
        "#include \"util/coding.h\"\nnamespace kv {\nstd::string EncodeLength(uint32_t n) { "
        "return std::to_string(n) + \":\"; }\nint CodingRevision() { return 2; }\n"
        "}  // namespace kv\n");
  r = build("kvtree");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(made(), "coding.cc.o\n");
  EXPECT_GT(timeOf(tests + "db_test"), linked);
  EXPECT_THAT(r.err, HasSubstr("db_test: 1 tests, PASS"));
  EXPECT_THAT(r.err, Not(HasSubstr("snappy_unittest"))) << "the other library is up to date";

  // One test: that test alone is compiled, linked and run.
  settle("kvtree");
  write("kvtree/kvstore-1.20/util/coding_test.cc",
        "#include \"util/coding.h\"\n#include \"util/testharness.h\"\n"
        "KV_TEST(Zero) { kv::test::Check(kv::EncodeLength(0) == \"0:\", \"0\"); }\n"
        "int main() { return kv::test::RunAllTests(\"coding_test\"); }\n");
  r = build("kvtree");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(made(), "coding_test.cc.o\n");
  EXPECT_THAT(r.err, HasSubstr("coding_test: 1 tests, PASS"));
  EXPECT_THAT(r.err, Not(HasSubstr("db_test"))) << "an unchanged test does not run again";

  // A failing test fails the build, and runs again next time.
  write("kvtree/kvstore-1.20/util/coding_test.cc",
        "#include \"util/coding.h\"\n#include \"util/testharness.h\"\n"
        "KV_TEST(Wrong) { kv::test::Check(kv::EncodeLength(1) == \"2:\", \"1 is 2\"); }\n"
        "int main() { return kv::test::RunAllTests(\"coding_test\"); }\n");
  for (int i = 0; i < 2; ++i) {
    r = build("kvtree");
    EXPECT_EQ(r.status, 2);
    EXPECT_THAT(r.err, HasSubstr("coding_test: 1 tests, FAIL")) << "run " << i;
  }
  made();

  // Another build type and back starts no compiler.
  write("kvtree/kvstore-1.20/util/coding_test.cc",
        "#include \"util/coding.h\"\n#include \"util/testharness.h\"\n"
        "int main() { return kv::test::RunAllTests(\"coding_test\"); }\n");
  r = build("kvtree");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(made(), "coding_test.cc.o\n");
  ASSERT_EQ(build("kvtree", {{"S_BUILD_TYPE", "debug"}}).status, 0);
  made();
  for (const char* type : {"release", "debug", "release"}) {
    r = build("kvtree", {{"S_BUILD_TYPE", type}});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(made(), "") << "back to " << type << ": no compiler runs";
  }
}

// A compression library with its program, tests, examples and contributed
// code, each directory built by make: its own project files build it, and
// --init writes files that build it too.
TEST_F(RealTrees, CompressionLibraryWithItsProgram) {
  layout("squash");
  RunResult r = build("squash");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(made(), "bits.c.o\ncli.c.o\npack.c.o\nroundtrip.c.o\nunpack.c.o\nutil.c.o\n")
      << "neither the examples nor the contributed code";
  EXPECT_THAT(r.err, HasSubstr("roundtrip: PASS"));
  EXPECT_EQ(output(dir("squash") + "/_deploy/programs/bin/squash aaab"), "61036201\n");
  EXPECT_TRUE(exists(dir("squash") + "/_deploy/squash/include/squash.h"));
  EXPECT_TRUE(exists(dir("squash") + "/_deploy/squash/lib/libsquash.a"));
}

TEST_F(RealTrees, InitWritesAProjectFilePerDirectoryThatAToolBuilds) {
  layout("squash");
  for (const char* d : {"", "lib/", "programs/", "tests/"})
    ASSERT_TRUE(removePath(dir("squash") + "/" + d + "kilnworks.conf")) << d;
  write("squash/examples/kilnworks.conf", "# Mine.\nPROJ_BIN_TYPE = phony\n");
  RunResult r = build("squash", {}, {"--init-kilnworks"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string top = dir("squash");
  EXPECT_THAT(r.err, HasSubstr("| Wrote " + top + "/kilnworks.conf: PROJ_BIN_TYPE = phony\n"));
  EXPECT_THAT(r.err, HasSubstr("| Wrote " + top + "/lib/kilnworks.conf: PROJ_BIN_TYPE = lib\n"));
  EXPECT_THAT(r.err,
              HasSubstr("| Wrote " + top +
                        "/programs/kilnworks.conf: PROJ_BIN_TYPE = exe, LS_NEED_LIBS = 'lib'\n"));
  EXPECT_FALSE(exists(top + "/tests/kilnworks.conf")) << "tests are left to the test rules";
  EXPECT_FALSE(exists(top + "/contrib/kilnworks.conf")) << "no tool builds contrib/";
  Str text;
  readTextFile(top + "/examples/kilnworks.conf", text);
  EXPECT_EQ(text, "# Mine.\nPROJ_BIN_TYPE = phony\n") << "never overwritten";
  readTextFile(top + "/lib/kilnworks.conf", text);
  EXPECT_THAT(text, HasSubstr("PROJ_BIN_TYPE = lib\nWP_SRC_HDR_PUB_YES = 'squash.h'\n"));

  r = build("squash");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(output(top + "/_deploy/programs/bin/programs aaab"), "61036201\n");

  // Again: nothing is written, a directory with several programs is named.
  removePath(top + "/examples/kilnworks.conf");
  r = build("squash", {}, {"--init-kilnworks"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.err,
              HasSubstr("| Wrote " + top + "/examples/kilnworks.conf: PROJ_BIN_TYPE = phony\n"));
  EXPECT_THAT(r.err, Not(HasSubstr("lib/kilnworks.conf")));
  readTextFile(top + "/examples/kilnworks.conf", text);
  EXPECT_THAT(text, HasSubstr("# Several programs (examples/simple.c examples/streaming.c)"));
}

// A database engine shipped as one big C file with its shell: one program
// with a name of its own, and another build type and back compiles nothing.
TEST_F(RealTrees, DatabaseEngineShippedAsOneCFile) {
  layout("dbone-3.45.0");
  const std::string shell = dir("dbone-3.45.0") + "/_deploy/dbone-3.45.0/bin/dbone";
  RunResult r = build("dbone-3.45.0");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(made(), "dbone.c.o\nshell.c.o\n");
  EXPECT_EQ(output(shell), "dbone 3.45.0: 3.0\n");
  ASSERT_EQ(build("dbone-3.45.0", {{"S_BUILD_TYPE", "debug"}}).status, 0);
  EXPECT_EQ(made(), "dbone.c.o\nshell.c.o\n");
  EXPECT_EQ(output(shell), "dbone 3.45.0-debug: 3.0\n");
  r = build("dbone-3.45.0");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(made(), "") << "back to release: no compiler runs";
  EXPECT_EQ(output(shell), "dbone 3.45.0: 3.0\n");
}
