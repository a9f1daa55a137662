#include "goals/compile_db.h"

#include <gtest/gtest.h>

TEST(CompileCommandEntry, Table) {
  struct Case {
    const char* command;
    const char* tail;  // what follows the output, directory and file
  };
  for (const Case& c : {
           Case{"gcc -c '/s/a b.c' -o /o/a.o",
                R"("arguments":["gcc","-c","/s/a b.c","-o","/o/a.o"]})"},
           Case{" ccache g++ -c x.cc \"@/b/LS_COMPILE_FLAGS-_\"",
                R"("arguments":["g++","-c","x.cc","@/b/LS_COMPILE_FLAGS-_"]})"},
           Case{"distcc ccache cc -c 'it'\\''s.c'", R"("arguments":["cc","-c","it's.c"]})"},
           // What only a shell can run stays one command.
           Case{"mkdir -p o && gcc -c a.c", R"("command":"mkdir -p o && gcc -c a.c"})"},
           Case{"gcc $(pkg-config --cflags x) -c a.c",
                R"("command":"gcc $(pkg-config --cflags x) -c a.c"})"},
           Case{"CCACHE_DIR=/c ccache gcc -c a.c",
                R"("command":"CCACHE_DIR=/c ccache gcc -c a.c"})"},
       }) {
    EXPECT_EQ(compileCommandEntry("/d", "/s/a.c", "/o/a.o", c.command),
              std::string(R"({"output":"/o/a.o","directory":"/d","file":"/s/a.c",)") + c.tail)
        << c.command;
  }
  EXPECT_EQ(
      compileCommandEntry("/d\"", "/s/\\a\n.c", "/o", "gcc -c x"),
      R"({"output":"/o","directory":"/d\"","file":"/s/\\a\n.c","arguments":["gcc","-c","x"]})")
      << "every field escaped";
}
