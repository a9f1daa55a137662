// Trees other people wrote: directory and file names of every kind the file
// system allows either build or are refused with an error naming them, and
// none of them ever runs a command.
#include <gmock/gmock.h>
#include <sys/stat.h>

#include <cstdlib>

#include "fs/fs_query.h"
#include "harness.h"
#include "patterns/fs_listing.h"
#include "runtime/path_text.h"
#include "runtime/text_file.h"

using ::testing::HasSubstr;

namespace {

class Names : public E2E {
 protected:
  // A phony top, a library core and a program in a directory named
  // NAME + "app" whose second source is named NAME + "x.c"; the top's own
  // directory is NAME + "top", so the name is on every path of the tree.
  std::string tree(const std::string& name) {
    const std::string top = name + "top";
    write(top + "/kilnworks.conf", "PROJ_BIN_TYPE = phony\n");
    write(top + "/core/kilnworks.lib.conf", "");
    write(top + "/core/include/core.h", "int core(void);\n");
    write(top + "/core/core.c", "#include \"core.h\"\nint core(void) { return 41; }\n");
    const std::string app = top + "/" + name + "app";
    // A step line after the link names the link's inputs, which hold NAME.
    write(app + "/kilnworks.exe.conf",
          "LS_NEED_LIBS = core\nSTEP_E_EXPORT = 'ls $IN_PATH > $PROJ_BUILD_DIR/linked.txt'\n");
    write(app + "/src/main.c",
          "#include <stdio.h>\n#include \"core.h\"\n#include \"helper.h\"\n"
          "int main(void) { printf(\"%d\\n\", core() + helper()); return 0; }\n");
    write(app + "/src/" + name + "x.c", "#include \"helper.h\"\nint helper(void) { return 1; }\n");
    write(app + "/src/helper.h", "int helper(void);\n");
    return root() + "/" + top;
  }
  // Any file named PWNED anywhere below the root or in the working directory.
  bool pwned() {
    ScanMap all;
    lsFs("", all, nullptr, root(), FileKind::File);
    for (const auto& [path, info] : all)
      if (path.ends_with("/PWNED")) return true;
    return false;
  }
};

}  // namespace

TEST_F(Names, OddNamesBuildAndNeverRunCommands) {
  const char* names[] = {"a b", "$(touch PWNED)", "`touch PWNED`", "q\"",
                         "s'",  "-dash",          "$HOME",         "\xff\xfe"};
  for (const char* n : names) {
    const std::string name = n;
    const std::string top = tree(name);
    const RunResult r = run({"-C", top});
    EXPECT_EQ(r.status, 0) << "name '" << name << "'\n" << r.err;
    const std::string program = top + "/_deploy/" + name + "app/bin/" + name + "app";
    EXPECT_TRUE(exists(program)) << "name '" << name << "': " << program;
    // The shell takes the name from the environment, never from the line.
    ::setenv("KW_PROGRAM", program.c_str(), 1);
    const std::string out = root() + "/.out";
    std::system(("\"$KW_PROGRAM\" > '" + out + "' 2>&1").c_str());
    Str said;
    readTextFile(out, said);
    EXPECT_EQ(said, "42\n") << "name '" << name << "'";
    EXPECT_FALSE(pwned()) << "name '" << name << "' ran a command";
    Str linked;
    readTextFile(top + "/_build/" + name + "app/linked.txt", linked);
    EXPECT_THAT(linked, HasSubstr("/" + name + "x.c.o\n")) << "name '" << name << "'";
    const RunResult again = run({"-C", top});
    EXPECT_EQ(again.status, 0) << "name '" << name << "'\n" << again.err;
    EXPECT_THAT(again.err, HasSubstr("No reason to build again")) << "name '" << name << "'";
  }
}

// Names are items of line lists, and project names of '|' lists too: a name
// that holds their separator is refused, and the error shows it on one line.
TEST_F(Names, ANameThatHoldsAListSeparatorIsRefusedByName) {
  struct Case {
    const char* name;
    const char* shown;
  };
  for (const Case& c : {Case{"nl\n", "nl\\napp"}, Case{"a|b", "a|bapp"}, Case{" b", " bapp"}}) {
    const std::string top = tree(c.name);
    const RunResult r = run({"-C", top});
    EXPECT_EQ(r.status, 2) << c.shown;
    EXPECT_THAT(r.err, HasSubstr(c.shown)) << r.err;
    EXPECT_THAT(r.err,
                HasSubstr("its name holds a line end or '|', or starts or ends with a blank"))
        << r.err;
  }
}

// A quote in one source name once emptied the lists of the build and certify
// steps, so nothing was compiled or tested and the run still succeeded.
// Paths are normalised with a backslash read as a separator (trees written
// on other systems use it so), so a name that holds one is refused by name.
TEST_F(Names, ABackslashInANameIsRefusedByName) {
  std::string top = tree("a\\b");
  RunResult r = run({"-C", top});
  EXPECT_EQ(r.status, 2);
  EXPECT_THAT(r.err, HasSubstr("Cannot work in '" + top +
                               "': a backslash in a path is read as a "
                               "separator"));
  top = tree("");
  write("top/app/src/a\\b.c", "int x;\n");
  r = run({"-C", top});
  EXPECT_EQ(r.status, 2);
  EXPECT_THAT(r.err, HasSubstr("Cannot build 'app/src/a\\b.c': a backslash in a name is read as "
                               "a separator"));
}

TEST_F(Names, AQuoteInASourceNameKeepsEveryListWhole) {
  const std::string top = tree("");
  ASSERT_EQ(run({"-C", top}).status, 0);
  write("top/app/src/a\"b.c", "int unused(void) { return 0; }\n");
  write("top/app/src/a|b.c", "int unused2(void) { return 0; }\n");
  write("top/app/src/main.c",
        "#include <stdio.h>\n#include \"core.h\"\n#include \"helper.h\"\n"
        "int main(void) { printf(\"%d\\n\", core() + helper() + 1); return 0; }\n");
  RunResult r = run({"-C", top});
  ASSERT_EQ(r.status, 0) << r.err;
  ::setenv("KW_PROGRAM", (top + "/_deploy/app/bin/app").c_str(), 1);
  const std::string out = root() + "/.out";
  std::system(("\"$KW_PROGRAM\" > '" + out + "' 2>&1").c_str());
  Str said;
  readTextFile(out, said);
  EXPECT_EQ(said, "43\n") << "the changed main.c was compiled";

  write("top/app/test/ok.c", "int main(void) { return 0; }\n");
  write("top/app/test/a\"b.c", "int main(void) { return 1; }\n");
  r = run({"-C", top});
  EXPECT_EQ(r.status, 2) << "the failing test ran\n" << r.err;
}

// Past 128 KiB of object names the kernel refuses to start the link's shell;
// the object list then goes through a response file.
TEST_F(Names, ALinkOfManyLongNamesGoesThroughAResponseFile) {
  write("kilnworks_main_conf/kilnworks_main.conf",
        std::string(kMainConf) +
            "WP_PROJ_DIR_YES = 'tarn.conf|tarn.*.conf'\n"
            "WP_SCAN_NOT = '_build|home'\nWP_SRC_MAIN_YES = '*.c'\nPATH_OS_Linux = \"$PATH\"\n"
            "CMD_COMPILE = 'touch $OUT_PATH'\n"
            "CMD_LINK_STATIC_LIB = 'rm -f $OUT_PATH && ar rcs $OUT_PATH $IN_OBJECTS'\n"
            "STEP_B_BUILD = '\n  SRCS = listItem() SRC_MAIN\n"
            "  OBJS = jobsCompile() \"$CMD_COMPILE\" \"$SRCS\"\n"
            "  BIN = jobsLink() \"$CMD_LINK\" \"$OBJS\"\n'\n");
  write("tarn.lib.conf", "");
  const std::string longName(180, 'n');
  for (int i = 0; i < 800; ++i) write("src/" + longName + std::to_string(i) + ".c", "");
  const RunResult r = run({});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string lib =
      root() + "/_build/" + pathBase(root()) + "/obj_" + "_/lib" + pathBase(root()) + ".a";
  ::setenv("KW_LIB", lib.c_str(), 1);
  const std::string out = root() + "/.members";
  std::system(("ar t \"$KW_LIB\" | wc -l > '" + out + "'").c_str());
  Str members;
  readTextFile(out, members);
  EXPECT_EQ(members, "800\n");
}
