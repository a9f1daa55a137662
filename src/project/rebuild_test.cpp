#include "project/rebuild.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fs/fs_query.h"
#include "project/outputs_manifest.h"
#include "project_fixture.h"

using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

constexpr int64_t kSec = 1'000'000'000;

class Rebuild : public ProjectTest {
 protected:
  void SetUp() override {
    ProjectTest::SetUp();
    proj().paths.stepSuccessPath = root() + "/STEP_SUCCESS";
  }
  StrVec decide(const ScanMap& conf = {}, int64_t confNewest = 0) {
    StrVec out;
    FdCapture err;
    decideRebuild(app().project, false, conf, confNewest,
                  [&](std::string_view prefix, std::string_view detail) {
                    out.push_back(Str(prefix) + Str(detail));
                  });
    log_ = err.text();
    return out;
  }
  // FILES are the project's sources: its own files whose change forces a rebuild.
  void sources(const ScanMap& files, int64_t newestSec) {
    proj().buildFiles = files;
    proj().buildNewest = newestSec * kSec;
    proj().buildAbs.clear();
    for (const auto& entry : files) proj().buildAbs.insert(root() + "/" + entry.first);
  }
  static FileInfo at(int64_t sec) {
    FileInfo fi;
    fi.mtime = fi.targetMtime = static_cast<uint64_t>(sec * kSec);
    return fi;
  }
  std::string log_;
};

}  // namespace

TEST_F(Rebuild, CachedTimesAreReadOnce) {
  put("f");
  age("f", 100);
  ProjectState& p = app().project;
  EXPECT_EQ(cachedMtime(p, "f"), 100 * kSec);
  age("f", 200);
  EXPECT_EQ(cachedMtime(p, "f"), 100 * kSec) << "the first look is kept for the run";
  EXPECT_EQ(cachedMtime(p, "f", TimeLookup::CacheOnly), 100 * kSec);
  EXPECT_EQ(cachedMtime(p, "f", TimeLookup::Reread), 200 * kSec);
  EXPECT_EQ(cachedMtime(p, "missing"), 0);
  EXPECT_EQ(cachedMtime(p, "never-looked-at", TimeLookup::CacheOnly), 0);
  age("f", 300);
  forgetMtime(p, "f");
  EXPECT_EQ(cachedMtime(p, "f"), 300 * kSec) << "a forgotten time is read again";
}

TEST_F(Rebuild, FirstNewerInPathOrder) {
  ScanMap m{{"a", at(5)}, {"b", at(10)}, {"c", at(20)}};
  EXPECT_EQ(firstNewer(m, 10 * kSec).first, "b") << "an equal time counts";
  EXPECT_EQ(firstNewer(m, 21 * kSec).first, "");
  // Put back with an old time: its change time says when.
  m["a"].targetCtime = static_cast<uint64_t>(30 * kSec);
  EXPECT_EQ(firstNewer(m, 21 * kSec), std::make_pair(Str("a"), 30 * kSec));
}

TEST_F(Rebuild, EveryNewerGroupIsAReason) {
  sources({{"src/a.c", at(50)}}, 50);
  proj().scanAll = {{"README", at(40)}, {"src/a.c", at(50)}};
  proj().scanNewest = 50 * kSec;
  EXPECT_THAT(decide(),
              ::testing::IsSupersetOf({">> No ref time <<", ">> Newer source file << src/a.c",
                                       ">> Newer scan file << README"}))
      << "without STEP_SUCCESS every group is newer";
}

TEST_F(Rebuild, ReasonsAgainstTheReferenceTime) {
  put("STEP_SUCCESS");
  age("STEP_SUCCESS", 2'000'000'000);  // later than the test program
  proj().paths.buildDir = root();
  put(kOutputsManifestName, "kilnworks outputs 1\n");
  sources({{"src/a.c", at(50)}}, 50);
  EXPECT_THAT(decide(), ElementsAre()) << "nothing newer than the last success";
  sources({{"src/a.c", at(50)}, {"src/b.c", at(2'000'000'100)}}, 2'000'000'100);
  EXPECT_THAT(decide(), ElementsAre(">> Newer source file << src/b.c"));
  // A file of the project that is no source (N_BUILD_ON_SRC_ALL at 0) is
  // not one here; the scan's group names it instead.
  proj().buildFiles["notes.txt"] = at(2'000'000'300);
  proj().buildNewest = 2'000'000'300 * kSec;
  proj().scanAll = {{"notes.txt", at(2'000'000'300)}};
  proj().scanNewest = 2'000'000'300 * kSec;
  EXPECT_THAT(decide(),
              ElementsAre(">> Newer source file << src/b.c", ">> Newer scan file << notes.txt"));
  proj().scanAll.clear();
  proj().scanNewest = 0;
  const ScanMap conf{{"/c/main.conf", at(2'000'000'200)}};
  EXPECT_THAT(
      decide(conf, 2'000'000'200 * kSec),
      ElementsAre(">> Newer source file << src/b.c", ">> Newer config file << /c/main.conf"));
  StrVec none;
  decideRebuild(app().project, true, {}, 0,
                [&](std::string_view p, std::string_view) { none.push_back(Str(p)); });
  EXPECT_TRUE(none.empty()) << "a cache miss found already decides";
}

TEST_F(Rebuild, TimeLinesArePadded) {
  std::bitset<128> c;
  c.set('C');
  setTraceSettings(false, c, {});
  decide();
  for (const char* label : {"| Ref  time: ", "| SRC  time: ", "| Rec  time: ", "| Ext  time: ",
                            "| Conf time: ", "| Exe  time: ", "| Libs time: "})
    EXPECT_THAT(log_, HasSubstr(label)) << label;
}

TEST_F(Rebuild, NewerLibrariesByMode) {
  file("_deploy/core/lib/libcore.a");
  file("_deploy/util/include/u.h");
  age("_deploy/core/lib/libcore.a", 3000);
  struct Case {
    const char* mode;
    size_t files;
  };
  for (const Case& c : {Case{"0", 0}, Case{"", 0}, Case{"1", 2}, Case{"2", 2}}) {
    set("N_BUILD_ON_NEWER_LIBS", c.mode);
    gatherNewerLibs(app().project, {"core", "util", "", "not-deployed"});
    EXPECT_EQ(proj().libFiles.size(), c.files) << c.mode;
  }
  EXPECT_EQ(proj().libDeployDirs.size(), 3u);
  EXPECT_GT(proj().libsNewest, 3000 * kSec);
}

// A skip needs proof that what the last success made is still there.
TEST_F(Rebuild, OutputsOfTheLastSuccessMustBeThereAsRecorded) {
  put("STEP_SUCCESS");
  age("STEP_SUCCESS", 2'000'000'000);
  proj().paths.buildDir = root();
  EXPECT_THAT(decide(), ElementsAre(">> No record of outputs << " + root() + "/TXT_OUTPUTS"));
  put("prog", "12345");
  age("prog", 100);
  const Str prog = root() + "/prog";
  ASSERT_TRUE(writeOutputsManifest(root() + "/TXT_OUTPUTS", takeOutputsManifest({prog}, {}, {})));
  EXPECT_THAT(decide(), ElementsAre());
  age("prog", 101);
  EXPECT_THAT(decide(), ElementsAre(">> Missing or changed output << " + prog));
  age("prog", 100);
  put("prog", "123456");
  age("prog", 100);
  EXPECT_THAT(decide(), ElementsAre(">> Missing or changed output << " + prog)) << "size";
  put(kOutputsManifestName, "kilnworks outputs 1\no 1 x damaged\n");
  EXPECT_THAT(decide(), ElementsAre(">> No record of outputs << " + root() + "/TXT_OUTPUTS"));
}
