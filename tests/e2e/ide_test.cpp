// What a user of an editor or a profiler gets from a build of a real tree
// with the default configuration: warnings about settings nothing reads,
// the compilation database and the build trace.
#include <gmock/gmock.h>
#include <sys/stat.h>

#include <cstdlib>
#include <set>

#include "fs/fs_query.h"
#include "harness.h"
#include "json_value.h"
#include "runtime/text_file.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// The example tree greet-cpp: a phony top over a C++ library greet with a
// test, and a program app of C and C++ that needs it.
class Ide : public E2E {
 protected:
  void SetUp() override {
    ASSERT_EQ(
        std::system(
            ("cp -r '" KILNWORKS_SOURCE_DIR "/examples/greet-cpp' '" + root() + "/tree'").c_str()),
        0);
    settleFiles();
  }
  std::string tree() const { return root() + "/tree"; }
  RunResult build(std::vector<std::string> args = {},
                  const std::map<std::string, std::string>& env = {}) {
    args.insert(args.begin(), {"-C", tree()});
    return run(args, env);
  }
  JsonValue readJson(const std::string& path) {
    Str text;
    EXPECT_TRUE(readTextFile(path, text)) << path;
    std::optional<JsonValue> v = JsonReader::parse(text);
    EXPECT_TRUE(v.has_value()) << "not valid JSON: " << path << "\n" << text;
    return v.value_or(JsonValue{});
  }
  static int64_t mtime(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return -1;
    return int64_t{st.st_mtim.tv_sec} * 1'000'000'000 + st.st_mtim.tv_nsec;
  }
};

const char* const kUnknown = ": not a known setting";

}  // namespace

TEST_F(Ide, MisspelledSettingIsNamedWithTheClosestKnownOne) {
  write("tree/app/kilnworks.conf",
        "# A program in C and C++ that links the library of its sibling greet/.\n"
        "PROJ_BIN_TYPE = exe\n"
        "LS_NEED_LIBS = greet\n"
        "LS_NEED_LIB -= m\n"
        "S_COMPILR = clang\n");
  const RunResult r = build();
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string conf = tree() + "/app/kilnworks.conf";
  EXPECT_THAT(r.err, HasSubstr("!_ kilnworks 2 | app | LS_NEED_LIB: not a known setting; did you "
                               "mean LS_NEED_LIBS?\n"));
  EXPECT_THAT(r.err, HasSubstr("| app |     at line 4 of '" + conf + "'\n"));
  EXPECT_THAT(r.err,
              HasSubstr("| app | S_COMPILR: not a known setting; did you mean S_COMPILER?\n"));
  EXPECT_THAT(r.err, HasSubstr("| app |     at line 5 of '" + conf + "'\n"));
}

TEST_F(Ide, RealisticProjectFilesGetNoWarning) {
  write("tree/greet/kilnworks.conf",
        "PROJ_BIN_TYPE = lib\n"
        "PROJ_BIN_NAME = greet\n"
        "LS_COMPILE_FLAGS -= '-DGREET_FAST=1'\n"
        "LS_COMPILE_FLAGS_ARCH_x64 = '-march=x86-64'\n"
        "LS_LINK_FLAGS = ''\n"
        "LS_NEED_LIBS_STD = 'm'\n"
        "LS_NEED_LIBS_STD_OS_Linux = 'pthread'\n"
        "WP_SRC_INC_DIR_ADD = 'src'\n"
        "WP_BUILD_NOT = 'examples|*/fuzz/*'\n"
        "WP_SCAN_NOT -= '|third_party'\n"
        "S_SRC_INC_DIRS = roots\n"
        "S_CXX_STD = 'c++20'\n"
        "N_NEED_LIBS_CLOSURE = 1\n"
        "N_PHONY_TESTS = 0\n"
        "WP_TEST_SRC = 'test/*'\n"
        "S_BACKUP_EXTENSION = bak\n"
        "LS_RESCAN_AT_STEP = STEP_C_CERTIFY\n"  // read only by a step that runs
        "S_MY_DEFINE = '-DFROM_MINE=1'\n"
        "LS_COMPILE_FLAGS -= '$S_MY_DEFINE'\n"
        "CMD_COMPILE_CXX = '$S_LAUNCHER $CXX -std=$S_CXX_STD $S_OPT_FLAGS -fPIC -c $IN_PATH -o "
        "$OUT_PATH -MD -MF $OUT_PATH.dep \"@$PROJ_BUILD_DIR/LS_COMPILE_FLAGS-$ARCH_NAME\"'\n");
  RunResult r = build({}, {{"S_BUILD_TYPE", "debug"}});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_THAT(r.err, Not(HasSubstr(kUnknown))) << r.err;
  r = build({}, {{"S_BUILD_TYPE", "debug"}});
  EXPECT_THAT(r.err, HasSubstr("Skip build steps"));
  EXPECT_THAT(r.err, Not(HasSubstr(kUnknown))) << "nor when the steps are skipped:\n" << r.err;
}

TEST_F(Ide, UnknownCompilerOrBuildTypeNamesTheKnownValues) {
  RunResult r = build({}, {{"S_COMPILER", "gcc2"}});
  EXPECT_EQ(r.status, 2);
  EXPECT_THAT(r.err, HasSubstr("| S_COMPILER: unknown value 'gcc2'; known values: clang gcc\n"));
  write("tree/app/kilnworks.conf", "PROJ_BIN_TYPE = exe\nS_BUILD_TYPE = fast\n");
  r = build({"-C", "app"});
  EXPECT_EQ(r.status, 2);
  EXPECT_THAT(r.err,
              HasSubstr("| S_BUILD_TYPE: unknown value 'fast'; known values: debug release\n"));
  EXPECT_THAT(r.err, HasSubstr("|     set at line 2 of '" + tree() + "/app/kilnworks.conf'\n"));
}

TEST_F(Ide, UnbalancedQuoteNamesFileAndLine) {
  write("tree/app/kilnworks.conf",
        "PROJ_BIN_TYPE = exe\n# the flags\nLS_COMPILE_FLAGS = '-Wall\nLS_NEED_LIBS = greet\n");
  const RunResult r = build({"-C", "app"});
  EXPECT_EQ(r.status, 2);
  EXPECT_THAT(r.err, HasSubstr("| Quote left open >LS_COMPILE_FLAGS = '-Wall<\n"));
  EXPECT_THAT(r.err, HasSubstr("|     at line 3 of '" + tree() + "/app/kilnworks.conf'\n"));
}

TEST_F(Ide, CompileCommandsNameEverySourceAndSurviveANoOp) {
  // An odd name: quotes and UTF-8, which the JSON must escape or pass through.
  const std::string odd = "odd \"q\" caf\xc3\xa9.c";
  write("tree/app/src/" + odd, "int odd_one(void) { return 0; }\n");
  settleFiles();
  RunResult r = build();
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string db = tree() + "/_build/tree/compile_commands.json";
  const JsonValue v = readJson(db);
  ASSERT_EQ(v.kind, JsonValue::Kind::Array);
  std::set<std::string> files;
  for (const JsonValue& e : v.items) {
    const JsonValue* file = e.get("file");
    const JsonValue* dir = e.get("directory");
    const JsonValue* args = e.get("arguments");
    ASSERT_TRUE(file && dir && args && e.get("output")) << "file, directory, arguments, output";
    files.insert(file->text);
    EXPECT_EQ(dir->text.substr(0, 1), "/") << "an absolute directory";
    ASSERT_EQ(args->kind, JsonValue::Kind::Array);
    std::vector<std::string> words;
    for (const JsonValue& a : args->items) words.push_back(a.text);
    EXPECT_THAT(words, ::testing::Contains(file->text)) << "the command compiles the file";
    EXPECT_THAT(words, ::testing::Contains("-c"));
    EXPECT_THAT(words[0], ::testing::AnyOf("g++", "gcc")) << "the compiler first, no launcher";
  }
  EXPECT_EQ(files,
            (std::set<std::string>{tree() + "/app/src/banner.c", tree() + "/app/src/main.cpp",
                                   tree() + "/app/src/" + odd, tree() + "/greet/src/greet.cpp",
                                   tree() + "/greet/test/test_greet.cpp"}));
  ASSERT_TRUE(isLink(tree() + "/compile_commands.json")) << "linked at the top of the tree";
  EXPECT_EQ(realPath(tree() + "/compile_commands.json"), realPath(db));

  const int64_t before = mtime(db);
  r = build({"-D", "C"});
  EXPECT_THAT(r.err, Not(HasSubstr(tree() + "/compile_commands.json")))
      << "the link is no change of the tree";
  r = build();
  EXPECT_THAT(r.err, HasSubstr("~~ kilnworks | tree | Skip build steps"));
  EXPECT_EQ(mtime(db), before) << "a no-op does not write it";

  r = run({"--iide"}, {}, tree());
  EXPECT_THAT(r.out, HasSubstr("Proj Compile DB @ " + db + "\n"));
}

TEST_F(Ide, TraceHoldsEveryJobAndSubProject) {
  RunResult r = build({"--trace"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string file = tree() + "/_build/tree/kilnworks_trace.json";
  EXPECT_THAT(r.err, HasSubstr("| Build trace: " + file + "\n"));
  const JsonValue v = readJson(file);
  const JsonValue* events = v.get("traceEvents");
  ASSERT_TRUE(events != nullptr && events->kind == JsonValue::Kind::Array);
  std::map<double, std::pair<double, double>> runs;  // pid -> its project's begin and end
  std::multimap<std::string, const JsonValue*> byName;
  for (const JsonValue& e : events->items) {
    const JsonValue* ph = e.get("ph");
    ASSERT_TRUE(ph && e.get("pid") && e.get("tid") && e.get("name") && e.get("ts"));
    if (ph->text != "X") continue;
    const JsonValue* dur = e.get("dur");
    ASSERT_TRUE(dur != nullptr) << "a begin and a length: " << e.get("name")->text;
    EXPECT_GE(dur->number, 0);
    byName.emplace(e.get("name")->text, &e);
    if (e.get("cat")->text == "project")
      runs[e.get("pid")->number] = {e.get("ts")->number, e.get("ts")->number + dur->number};
  }
  EXPECT_EQ(runs.size(), 3u) << "the top and its two sub-projects";
  for (const char* job : {"greet.cpp.o", "libgreet.a", "test_greet.cpp.o", "test_greet",
                          "main.cpp.o", "banner.c.o", "app", "greet", "tree"}) {
    EXPECT_GE(byName.count(job), 1u) << job;
  }
  EXPECT_GE(byName.count("app"), 3u) << "app's run, its program's link, its build by the top";
  for (const auto& [name, e] : byName) {
    const auto run = runs.find(e->get("pid")->number);
    ASSERT_NE(run, runs.end()) << name << " belongs to a run";
    const double ts = e->get("ts")->number, end = ts + e->get("dur")->number;
    EXPECT_GE(ts, run->second.first) << name;
    EXPECT_LE(end, run->second.second) << name << " ends within its project's run";
  }
  const int64_t before = mtime(file);
  r = build();
  EXPECT_EQ(mtime(file), before) << "without --trace nothing is traced";
}
