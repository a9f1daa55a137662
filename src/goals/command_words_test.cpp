#include "goals/command_words.h"

#include <gtest/gtest.h>

#include <map>

#include "runtime/text.h"

TEST(CommandWords, ShellWordsAndTools) {
  struct Case {
    const char* command;
    StrVec tools;
  };
  for (const Case& c : {
           Case{"gcc -c a.c -o a.o", {"gcc"}},
           Case{" ccache  gcc -c a.c", {"gcc"}},
           Case{"/usr/bin/distcc '/opt/my cc/bin/gcc' -c 'a b.c'", {"/opt/my cc/bin/gcc"}},
           Case{"CCACHE_DIR=/x env LANG=C g++ -c a.cpp", {"g++"}},
           Case{"rm -f lib.a && ar rcs lib.a a.o", {"rm", "ar"}},
           Case{"gcc -o p a.o $(sed -n 's/x/y/p' f) ; strip p", {"gcc", "sed", "strip"}},
           Case{"$CC -c a.c", {}},
           Case{"\"$HOME/cc\" -c a.c | tee log", {"tee"}},
           Case{"cc \\\n -c a.c\necho done", {"cc", "echo"}},
       })
    EXPECT_EQ(commandTools(c.command), c.tools) << "command: " << c.command;
  const std::vector<ShellWord> w = shellWords("a 'b c'\"d\\\"e\" f\\ g");
  ASSERT_EQ(w.size(), 3u);
  EXPECT_EQ(w[1].text, "b cd\"e");
  EXPECT_EQ(w[2].text, "f g");
}

// What quoting makes of any name, the splitting reads back whole.
TEST(CommandWords, QuotedWordsComeBackWhole) {
  const StrVec names = {"$(x)", "a'b", "q\"", "\\", "a b", "-d", ""};
  Str command = "cc";
  for (const Str& n : names) command += " " + shellWord(n) + " \"" + shellInDoubleQuotes(n) + "\"";
  const std::vector<ShellWord> w = shellWords(command);
  ASSERT_EQ(w.size(), 1 + 2 * names.size());
  for (size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(w[1 + 2 * i].text, names[i]);
    EXPECT_EQ(w[2 + 2 * i].text, names[i]);
  }
}

TEST(CommandWords, ResponseFileWords) {
  EXPECT_EQ(responseFileWords("-I/a\n-I'/b c'\n  \"-DX=\\\"y\\\"\" -Dz\\ w\n"),
            (StrVec{"-I/a", "-I/b c", "-DX=\"y\"", "-Dz w"}));
  EXPECT_EQ(responseFileWords(""), StrVec{});
}

TEST(CommandWords, IncludeSearchOrder) {
  const std::map<Str, Str> files = {{"@/b/flags", "-I/lib/inc\n-iquote q\n@/b/more\n"},
                                    {"@/b/more", "-isystem /sys -I /late @/b/flags"}};
  const FlagFileText lookup = [&](const Str& word) -> const Str* {
    auto it = files.find(word);
    return it == files.end() ? nullptr : &it->second;
  };
  EXPECT_EQ(includeSearchDirs("gcc -Iinc -c /p/src/a.c -idirafter /after @/b/flags -I- "
                              "'-I/with blank' -include x.h",
                              lookup, "/p/src/", "/b"),
            (StrVec{"/p/src/", "/b/q/", "/b/inc/", "/lib/inc/", "/late/", "/with blank/", "/sys/",
                    "/after/"}))
      << "flag files are read where they stand, a directory counts once, a loop ends";
}

TEST(CommandWords, ShadowCandidates) {
  const StrVec dirs = {"/p/src/", "/p/inc/", "/p/inc/sub/", "/lib/"};
  EXPECT_EQ(shadowCandidates("/p/inc/cfg.h", dirs), StrVec{"/p/src/cfg.h"});
  EXPECT_EQ(shadowCandidates("/p/inc/sub/x.h", dirs),
            (StrVec{"/p/src/sub/x.h", "/p/src/x.h", "/p/inc/x.h"}))
      << "every name the header may have been included by";
  EXPECT_EQ(shadowCandidates("/p/src/a.h", dirs), StrVec{}) << "found in the first directory";
  EXPECT_EQ(shadowCandidates("/usr/include/stdio.h", dirs), StrVec{}) << "outside them all";
}
