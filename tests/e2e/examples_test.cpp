// The bundled examples, built with the default configuration and the real
// compilers, from a copy outside the source tree.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "fs/fs_change.h"
#include "fs/fs_query.h"
#include "harness.h"
#include "lines.h"
#include "patterns/fs_listing.h"
#include "runtime/clock.h"
#include "runtime/path_text.h"
#include "runtime/text_file.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

class Examples : public E2E {
 protected:
  void SetUp() override {
    ASSERT_EQ(std::system(("cp -r '" KILNWORKS_SOURCE_DIR "/examples' '" + root() + "/'").c_str()),
              0);
    // A launcher that notes the file each compile makes, then compiles.
    write("launch.sh",
          "#!/bin/sh\nout=; prev=; for a in \"$@\"; do [ \"$prev\" = -o ] && out=${a##*/}; "
          "prev=$a; done\necho \"$out\" >> \"$(dirname \"$0\")/made.log\"\nexec \"$@\"\n");
    ::chmod((root() + "/launch.sh").c_str(), 0755);
    settleFiles();
  }
  std::string dir(const std::string& example) { return root() + "/examples/" + example; }
  RunResult build(const std::string& example, std::map<std::string, std::string> env = {},
                  std::vector<std::string> args = {}) {
    if (env.count("S_LAUNCHER") == 0) env["S_LAUNCHER"] = root() + "/launch.sh";
    args.insert(args.begin(), {"-C", dir(example)});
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
  // Every file of the example a minute into the past, so that what a test
  // changes next is newer than all of it.
  void settle(const std::string& example) {
    settleFiles(dir(example));
    made();
  }
};

}  // namespace

TEST_F(Examples, EveryExampleWithGccAndClang) {
  struct Example {
    const char* name;
    const char* program;
    const char* says;
  };
  const Example examples[] = {
      {"hello-c", "_deploy/hello-c/bin/hello-c", "Hello from C, built by kilnworks.\n"},
      {"greet-cpp", "_deploy/app/bin/app", "Hello, kilnworks! (from C and C++)\n"},
      {"shapes-shared", "_deploy/viewer/bin/viewer", "circle of radius 2: area 12.57\n"},
  };
  for (const char* compiler : {"gcc", "clang"}) {
    for (const Example& e : examples) {
      removeTree(dir(e.name) + "/_build");
      removeTree(dir(e.name) + "/_deploy");
      const RunResult r = build(e.name, {{"S_COMPILER", compiler}});
      EXPECT_EQ(r.status, 0) << compiler << " " << e.name << "\n" << r.err;
      EXPECT_EQ(output(dir(e.name) + "/" + e.program), e.says) << compiler << " " << e.name;
    }
  }
  const RunResult r = build("shapes-shared", {{"S_COMPILER", "clang"}});
  EXPECT_THAT(r.err, HasSubstr("Skip build steps. No new items. No reason to build again."));
  EXPECT_TRUE(exists(dir("greet-cpp") + "/_deploy/greet/doc/greet.md")) << "documents deployed";
  EXPECT_TRUE(exists(dir("greet-cpp") + "/_deploy/greet/include/greet.hpp"));
}

TEST_F(Examples, ChangesRebuildExactlyWhatTheyTouch) {
  ASSERT_EQ(build("greet-cpp").status, 0);
  EXPECT_EQ(made(), "banner.c.o\ngreet.cpp.o\nmain.cpp.o\ntest_greet.cpp.o\n")
      << "every compile of the tree";
  RunResult r = build("greet-cpp");
  EXPECT_EQ(made(), "") << "nothing changed: " << r.err;
  settle("greet-cpp");
  write("examples/greet-cpp/greet/include/greet.hpp",
        "#pragma once\n#include <string>\n/// Changed.\nstd::string greeting(const std::string& "
        "name);\n");
  ASSERT_EQ(build("greet-cpp").status, 0);
  EXPECT_EQ(made(), "greet.cpp.o\nmain.cpp.o\ntest_greet.cpp.o\n")
      << "the header's dependents, in the library and through the deployed copy";
  settle("greet-cpp");
  write("examples/greet-cpp/greet/src/greet.cpp",
        "#include \"greet.hpp\"\nstd::string greeting(const std::string& name) { return "
        "\"Hi, \" + name + \"!\"; }\n");
  r = build("greet-cpp");
  EXPECT_EQ(made(), "greet.cpp.o\n") << "one library source: one compile, the test only relinks";
  EXPECT_EQ(r.status, 2) << "its test now fails the certify step";
  EXPECT_THAT(r.err, HasSubstr("test_greet: FAILED, got 'Hi, test!'"));
  EXPECT_THAT(r.err, HasSubstr("| Step failed : STEP_C_CERTIFY"));
  write("examples/greet-cpp/greet/test/test_greet.cpp",
        "#include \"greet.hpp\"\nint main() { return greeting(\"t\") == \"Hi, t!\" ? 0 : 1; }\n");
  made();
  ASSERT_EQ(build("greet-cpp").status, 0);
  EXPECT_EQ(made(), "test_greet.cpp.o\n")
      << "greet.cpp.o was made already; app relinks with no compile";
  EXPECT_EQ(output(dir("greet-cpp") + "/_deploy/app/bin/app"), "Hi, kilnworks! (from C and C++)\n");
  ASSERT_EQ(build("greet-cpp", {{"S_BUILD_TYPE", "debug"}}).status, 0);
  EXPECT_EQ(made(), "banner.c.o\ngreet.cpp.o\nmain.cpp.o\ntest_greet.cpp.o\n")
      << "a build type from the environment builds everything again";
  ASSERT_EQ(build("greet-cpp").status, 0);
  EXPECT_EQ(made(), "") << "and back: the release objects are there";
}

TEST_F(Examples, CleanAndDistclean) {
  ASSERT_EQ(build("shapes-shared").status, 0);
  ASSERT_EQ(build("shapes-shared", {}, {"clean"}).status, 0);
  EXPECT_FALSE(exists(dir("shapes-shared") + "/_build/shapes/obj__"));
  EXPECT_TRUE(exists(dir("shapes-shared") + "/_deploy/shapes/lib/libshapes.so"));
  ASSERT_EQ(build("shapes-shared", {}, {"distclean"}).status, 0);
  EXPECT_FALSE(exists(dir("shapes-shared") + "/_deploy/shapes"));
  EXPECT_FALSE(exists(dir("shapes-shared") + "/_build/viewer"));
  EXPECT_TRUE(exists(dir("shapes-shared") + "/shapes/src/shapes.c")) << "sources are never removed";
}

TEST_F(Examples, ThroughCcache) {
  if (!toolInstalled("ccache")) GTEST_SKIP() << "ccache is not installed: nothing to build through";
  const std::map<std::string, std::string> env = {{"S_LAUNCHER", "ccache"},
                                                  {"CCACHE_DIR", root() + "/ccache"}};
  ASSERT_EQ(build("hello-c", env).status, 0);
  ASSERT_EQ(build("hello-c", env, {"distclean-all"}).status, 0);
  EXPECT_EQ(output(dir("hello-c") + "/_deploy/hello-c/bin/hello-c"),
            "Hello from C, built by kilnworks.\n");
  const Str stats = output("CCACHE_DIR='" + root() + "/ccache' ccache --print-stats");
  EXPECT_THAT(stats, ::testing::ContainsRegex("direct_cache_hit\t[1-9]")) << stats;
}

TEST_F(Examples, ThroughDistcc) {
  for (const char* tool : {"distcc", "distccd"})
    if (!toolInstalled(tool)) GTEST_SKIP() << tool << " is not installed: nothing to build through";
  const int port = 20000 + static_cast<int>(::getpid() % 20000);
  const std::string log = root() + "/distccd.log";
  mkdirs("distcc");
  const pid_t daemon = ::fork();
  if (daemon == 0) {
    // The daemon gives up root for its own user, so it logs to the standard
    // error opened here rather than to a file it would have to open itself.
    ::setpgid(0, 0);
    ::dup2(::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), STDERR_FILENO);
    const std::string portText = std::to_string(port);
    ::execlp("distccd", "distccd", "--no-detach", "--daemon", "--allow", "127.0.0.1", "--listen",
             "127.0.0.1", "--port", portText.c_str(), "--log-stderr", "--log-level", "info",
             static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ASSERT_GT(daemon, 0);
  const std::map<std::string, std::string> env = {
      {"S_LAUNCHER", "distcc"},
      {"DISTCC_HOSTS", "127.0.0.1:" + std::to_string(port) + "/2,lzo"},
      {"DISTCC_FALLBACK", "0"},
      // A try before the daemon listens must not put the host on distcc's
      // back-off list for the next minute.
      {"DISTCC_BACKOFF_PERIOD", "0"},
      {"DISTCC_DIR", root() + "/distcc"}};
  RunResult r;
  for (int i = 0; i < 50; ++i) {  // the daemon takes a moment to listen
    removeTree(dir("hello-c") + "/_build");
    r = build("hello-c", env);
    if (r.status == 0) break;
    sleepMs(100);
  }
  ::kill(-daemon, SIGTERM);
  ::waitpid(daemon, nullptr, 0);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(output(dir("hello-c") + "/_deploy/hello-c/bin/hello-c"),
            "Hello from C, built by kilnworks.\n");
  Str served;
  readTextFile(log, served);
  EXPECT_THAT(served, HasSubstr("hello.c on localhost completed ok"))
      << "the compile ran in the daemon:\n"
      << served;
}

TEST_F(Examples, InstalledProgramBuildsACopy) {
  const std::string prefix = root() + "/prefix";
  const std::string buildDir = pathDir(KILNWORKS_EXE);
  ASSERT_EQ(std::system(("cmake --install '" + buildDir + "' --prefix '" + prefix + "' > '" +
                         root() + "/install.log' 2>&1")
                            .c_str()),
            0);
  exe_ = prefix + "/bin/kilnworks";
  ASSERT_TRUE(exists(prefix + "/share/kilnworks/kilnworks_main_conf/kilnworks_main.conf"));
  const RunResult r = build("greet-cpp");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(output(dir("greet-cpp") + "/_deploy/app/bin/app"),
            "Hello, kilnworks! (from C and C++)\n");
  EXPECT_TRUE(exists(dir("greet-cpp") + "/_build/app")) << "in the top project's directory";
}

TEST_F(Examples, BadInput) {
  // Odd file names build.
  write("examples/hello-c/src/my file.c", "int with_blank(void) { return 1; }\n");
  write("examples/hello-c/src/it's.c", "int with_quote(void) { return 2; }\n");
  RunResult r = build("hello-c");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(exists(dir("hello-c") + "/_build/hello-c/obj__/gcc-release/it's.c.o"));

  // No compiler: the shell says what is missing.
  removeTree(dir("hello-c") + "/_build");
  r = build("hello-c", {{"PATH", "/nonexistent"}, {"S_LAUNCHER", ""}});
  EXPECT_EQ(r.status, 2);
  EXPECT_THAT(r.err, HasSubstr("not found"));

  // A compiler that crashes.
  write("crash.sh", "#!/bin/sh\nkill -SEGV $$\n");
  ::chmod((root() + "/crash.sh").c_str(), 0755);
  r = build("hello-c", {{"S_LAUNCHER", root() + "/crash.sh"}});
  EXPECT_EQ(r.status, 2);
  EXPECT_THAT(r.err, HasSubstr("Jobs Wait failed @ "));

  // A compiler that hangs is named after the hang timeout.
  write("hang.sh", "#!/bin/sh\nexec sleep 30\n");
  ::chmod((root() + "/hang.sh").c_str(), 0755);
  Started s = start({"-C", dir("hello-c")},
                    {{"S_LAUNCHER", root() + "/hang.sh"}, {"N_JOBS_HANG_TIMEOUT_SEC", "0.2"}});
  sleepMs(1500);
  ::kill(s.pid, SIGTERM);
  r = finish(s);
  EXPECT_EQ(r.status, 2);
  EXPECT_THAT(r.err, HasSubstr("| Waiting for : Compile '"));
  EXPECT_THAT(r.err, HasSubstr("hang.sh gcc"));

  // A program whose every source is a test: nothing to link, nothing to deploy.
  write("examples/lonely/kilnworks.conf", "PROJ_BIN_TYPE = exe\n");
  write("examples/lonely/test/only_test.c", "int main(void) { return 0; }\n");
  r = build("lonely");
  EXPECT_EQ(r.status, 2);
  EXPECT_THAT(r.err, HasSubstr("| No sources for the exe 'lonely' in " + dir("lonely") +
                               ": its 1 sources are all tests (WP_TEST_SRC)"));
  EXPECT_TRUE(exists(dir("lonely") + "/test/only_test.c"));

  // A test that writes megabytes.
  write("examples/hello-c/test/loud.c",
        "#include <stdio.h>\nint main(void) { for (int i = 0; i < 100000; ++i) "
        "printf(\"%050d\\n\", i); return 0; }\n");
  r = build("hello-c");
  EXPECT_EQ(r.status, 0);
  EXPECT_GT(r.err.size(), 5'000'000u);
  EXPECT_THAT(
      r.err, HasSubstr("\n" + std::string(45, '0') + "00000\n" + std::string(45, '0') + "00001\n"));
  EXPECT_THAT(r.err, HasSubstr("\n" + std::string(45, '0') + "99999\n")) << "nothing of it is lost";
}
