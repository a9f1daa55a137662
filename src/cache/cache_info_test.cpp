#include "cache/cache_info.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cache/cache_state.h"
#include "fs/fs_query.h"
#include "project_fixture.h"

using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

class Cache : public ProjectTest {
 protected:
  void SetUp() override {
    ProjectTest::SetUp();
    set("CONF_MAIN_DIR", "/conf");
    set("PROJ_DEPLOY_DIR", "/deploy/p");
  }
  StrVec& reasons() { return cacheState().reasons; }
  Str path() { return proj().paths.buildDir + "/TXT_CACHE_INFO"; }
  // One run's cache steps; the reasons they found.
  StrVec runOnce() {
    reasons().clear();
    loadCacheInfo(app().project);
    composeCacheInfo(app().project);
    compareCacheInfo();
    EXPECT_TRUE(saveCacheInfo(app().project));
    return reasons();
  }
};

}  // namespace

TEST_F(Cache, TextLayout) {
  const Str head = "  CONF_MAIN_DIR='/conf'\n  PROJ_DIR='" + root() + "'\n  PROJ_BUILD_DIR='" +
                   proj().paths.buildDir + "'\n  PROJ_DEPLOY_DIR='/deploy/p'\n";
  composeCacheInfo(app().project);
  EXPECT_EQ(cacheState().newText, head + "\n#EOF#\n") << "empty sections add nothing";
  proj().srcDirs = {".", "src"};
  composeCacheInfo(app().project);
  EXPECT_EQ(cacheState().newText, head + "\n.\nsrc\n\n#EOF#\n");
  proj().scanAll["b.c"] = {};
  proj().scanAll["a.c"] = {};
  composeCacheInfo(app().project);
  EXPECT_EQ(cacheState().newText, head + "\na.c\nb.c\n\n.\nsrc\n\n#EOF#\n");
  set("LS_CACHE_VARS", "S_COMPILER\nCC");
  set("S_COMPILER", "clang");
  composeCacheInfo(app().project);
  EXPECT_EQ(cacheState().newText,
            head + "  S_COMPILER='clang'\n  CC=''\n\na.c\nb.c\n\n.\nsrc\n\n#EOF#\n")
      << "the settings LS_CACHE_VARS names follow the directories";
}

TEST_F(Cache, FirstRunMissesSecondHitsChangeMisses) {
  proj().scanAll["a.c"] = {};
  EXPECT_THAT(runOnce(), ElementsAre("Cache Empty", "Cache Changed"));
  age(path(), 1000);
  EXPECT_THAT(runOnce(), ElementsAre());
  EXPECT_EQ(mtimeOf(path()), 1000LL * 1'000'000'000) << "an unchanged cache is not written";
  proj().scanAll["new.c"] = {};
  EXPECT_THAT(runOnce(), ElementsAre("Cache Changed"));
}

TEST_F(Cache, DamagedFilesNeverHit) {
  proj().scanAll["a.c"] = {};
  runOnce();
  Str good;
  readTextFile(path(), good);
  Str crlf;
  for (char c : good) crlf += c == '\n' ? Str("\r\n") : Str(1, c);
  struct Case {
    const char* what;
    Str text;
    StrVec want;
  };
  // A damaged file counts as no file, and says so once.
  const StrVec none = {"Cache Empty", "Cache Changed"};
  for (const Case& c :
       {Case{"CR LF line ends read as LF", crlf, {}},
        Case{"truncated", good.substr(0, good.size() / 2), none},
        Case{"garbage", "\x01\xff#EOF#", none},
        Case{"a NUL byte", Str(good).replace(3, 1, 1, '\0'), none}, Case{"empty", "", none}}) {
    ASSERT_TRUE(writeTextFile(path(), c.text));
    reasons().clear();
    proj().badStateFiles.clear();
    FdCapture err;
    loadCacheInfo(app().project);
    composeCacheInfo(app().project);
    compareCacheInfo();
    EXPECT_EQ(reasons(), c.want) << c.what;
    const bool warned = err.text().find("| Ignoring state file '" + path() + "'") != Str::npos;
    EXPECT_EQ(warned, c.want == none && !c.text.empty()) << c.what;
  }
  removePath(path());
  makeDirs(path());
  FdCapture err;
  reasons().clear();
  loadCacheInfo(app().project);
  EXPECT_THAT(reasons(), ElementsAre("Cache Empty")) << "a directory is no cache";
  EXPECT_FALSE(saveCacheInfo(app().project));
  EXPECT_THAT(err.text(), ::testing::ContainsRegex("\\| Cannot write '" + path() +
                                                   "': [^\n]+\n[^\n]*\\| Cannot save cache info\n"))
      << "the reason, then what it stopped";
}

TEST_F(Cache, Report) {
  setTraceSettings(true, {}, {});
  setThreshold(-1);
  {
    FdCapture err;
    EXPECT_TRUE(reportCache("* p -- "));
    EXPECT_THAT(err.text(), HasSubstr("| * p -- Cache Hit!\n"));
  }
  addCacheMiss("Cache Changed");
  addCacheMiss2(">> Newer source file << ", "src/a.c");
  FdCapture err;
  EXPECT_FALSE(reportCache("* p -- "));
  const std::string log = err.text();
  EXPECT_THAT(log, HasSubstr("| * p -- Cache Miss: Cache Changed\n"));
  EXPECT_THAT(log, HasSubstr("| Why Cache Miss: (1) Cache Changed\n"));
  EXPECT_THAT(log, HasSubstr("| Why Cache Miss: (2) >> Newer source file << src/a.c\n"));
}
