#include "jobs/simple_command.h"

#include <gtest/gtest.h>

TEST(SimpleCommandWords, Table) {
  struct Case {
    const char* command;
    const char* words;  ///< joined by '|'; nullptr: the shell must run it
  };
  const Case cases[] = {
      {"gcc -c a.c -o a.o", "gcc|-c|a.c|-o|a.o"},
      {"  gcc\t-O2  x.c ", "gcc|-O2|x.c"},
      {"gcc \"@/b d/LS_COMPILE_FLAGS-x64\" 'a b.c'", "gcc|@/b d/LS_COMPILE_FLAGS-x64|a b.c"},
      {"exec '/opt/kw/kilnworks' -C 'sub dir/' all", "/opt/kw/kilnworks|-C|sub dir/|all"},
      {"cc -DX=1 a'b'\"c\" ''", "cc|-DX=1|abc|"},
      {"./t_core", "./t_core"},
      {"/x/a=b arg", "/x/a=b|arg"},
      {"gcc a.c; rm a.o", nullptr},
      {"gcc a.c && b", nullptr},
      {"gcc a.c > log", nullptr},
      {"gcc $CFLAGS a.c", nullptr},
      {"gcc \"$X\" a.c", nullptr},
      {"gcc `x` a.c", nullptr},
      {"gcc *.c", nullptr},
      {"gcc ~/a.c", nullptr},
      {"gcc a\\ b.c", nullptr},
      {"gcc 'open", nullptr},
      {"CC=gcc make", nullptr},
      {"cd sub", nullptr},
      {"'cd' sub", nullptr},
      {"true", nullptr},
      {"echo hi", nullptr},
      {"exec", nullptr},
      {"exec -a name prog", nullptr},
      {"exec cd x", nullptr},
      {"gcc a.c # note", nullptr},
      {"", nullptr},
      {"gcc 'a\nb'", nullptr},
  };
  for (const Case& c : cases) {
    StrVec words;
    const bool simple = simpleCommandWords(c.command, words);
    EXPECT_EQ(simple, c.words != nullptr) << c.command;
    Str joined;
    for (size_t i = 0; i < words.size(); ++i) joined += (i > 0 ? "|" : "") + words[i];
    EXPECT_EQ(joined, c.words != nullptr ? c.words : "") << c.command;
  }
}
