#include "jobs/make_flags.h"

#include <gtest/gtest.h>

TEST(FindJobServer, Table) {
  using Form = JobServerAuth::Form;
  struct Case {
    const char* makeflags;
    Form form;
    int readFd, writeFd;
    const char* path;
  };
  const Case cases[] = {
      {"", Form::None, -1, -1, ""},
      {"ks -j2", Form::None, -1, -1, ""},
      {" -j2 --jobserver-auth=3,4", Form::Pipe, 3, 4, ""},
      {"-j --jobserver-fds=5,6", Form::Pipe, 5, 6, ""},
      {"-j8 --jobserver-auth=fifo:/tmp/GMfifo42", Form::Fifo, -1, -1, "/tmp/GMfifo42"},
      // the last word counts
      {"--jobserver-auth=3,4 --jobserver-auth=fifo:/x", Form::Fifo, -1, -1, "/x"},
      {"--jobserver-auth=-2,-2", Form::Unusable, -1, -1, ""},
      {"--jobserver-auth=sem:name", Form::Unusable, -1, -1, ""},
      {"--jobserver-auth=3", Form::Unusable, -1, -1, ""},
      {"--jobserver-auth=fifo:", Form::Unusable, -1, -1, ""},
      // variable definitions after "--" are not flags
      {"k -- X=--jobserver-auth=3,4", Form::None, -1, -1, ""},
  };
  for (const Case& c : cases) {
    const JobServerAuth a = findJobServer(c.makeflags);
    EXPECT_EQ(a.form, c.form) << c.makeflags;
    EXPECT_EQ(a.readFd, c.readFd) << c.makeflags;
    EXPECT_EQ(a.writeFd, c.writeFd) << c.makeflags;
    EXPECT_EQ(a.path, c.path) << c.makeflags;
  }
}

TEST(MakeflagsForPool, ReplacesJobWordsAndKeepsTheRest) {
  struct Case {
    const char* inherited;
    const char* out;
  };
  const Case cases[] = {
      {"", "-j4 --jobserver-auth=fifo:/t/fifo"},
      {"ks -j2 --jobserver-auth=3,4", "ks -j4 --jobserver-auth=fifo:/t/fifo"},
      {"--jobs=9 --jobserver-fds=3,4 -Otarget", "-Otarget -j4 --jobserver-auth=fifo:/t/fifo"},
      {"k -- A=1 B=x\\ y", "k -j4 --jobserver-auth=fifo:/t/fifo -- A=1 B=x\\ y"},
  };
  for (const Case& c : cases) EXPECT_EQ(makeflagsForPool(c.inherited, 4, "/t/fifo"), c.out);
  const JobServerAuth back = findJobServer(makeflagsForPool("k", 4, "/t/fifo"));
  EXPECT_EQ(back.form, JobServerAuth::Form::Fifo);
  EXPECT_EQ(back.path, "/t/fifo");
}
