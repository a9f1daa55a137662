#include "project/outputs_manifest.h"

#include <gtest/gtest.h>

#include "fs/file_status.h"
#include "fs/fs_query.h"
#include "in_temp_dir.h"

namespace {

class Manifest : public InTempDir {
 protected:
  // Objects a.o and b.o in obj/, a program beside them, and a manifest of
  // them taken once the file system's clock has passed the directory's
  // last change (as it has long since at the end of a real build).
  OutputsManifest built() {
    dir("obj");
    put("obj/a.o", "aa");
    put("obj/b.o", "bb");
    put("prog", "p");
    age("obj", 1000);
    waitPastChangeOf("obj");
    const Str obj = root() + "/obj/";
    return takeOutputsManifest({root() + "/prog"}, {}, {"sub"}, {obj + "a.o", obj + "b.o"},
                               root() + "/clock");
  }
  // Waits (at most a second) until a file stamped now is stamped later than
  // PATH last changed: on a coarse clock the two may share a tick.
  void waitPastChangeOf(const Str& path) {
    const int64_t changed = static_cast<int64_t>(readInfo(path).targetCtime);
    for (int i = 0; i < 1000 && fileSystemNow(root() + "/probe").value_or(0) <= changed; ++i)
      ::usleep(1000);
  }
};

}  // namespace

TEST_F(Manifest, EveryKindOfLineReadsBack) {
  const OutputsManifest m = built();
  ASSERT_EQ(m.dirs.size(), 1u);
  ASSERT_TRUE(writeOutputsManifest("TXT_OUTPUTS", m));
  const std::optional<OutputsManifest> back = readOutputsManifest("TXT_OUTPUTS");
  ASSERT_TRUE(back.has_value());
  ASSERT_EQ(back->files.size(), 3u);
  int intermediate = 0;
  for (const ManifestEntry& e : back->files) intermediate += e.intermediate ? 1 : 0;
  EXPECT_EQ(intermediate, 2);
  ASSERT_EQ(back->dirs.size(), 1u);
  EXPECT_EQ(back->dirs[0].mtime, m.dirs[0].mtime);
  EXPECT_EQ(back->dirs[0].ctime, m.dirs[0].ctime);
  EXPECT_EQ(back->dirs[0].path, m.dirs[0].path);
  EXPECT_EQ(back->subProjects, StrVec{"sub"});
  put("TXT_OUTPUTS", "kilnworks outputs 1\nc 1 x " + root() + "/obj\n");
  EXPECT_FALSE(readOutputsManifest("TXT_OUTPUTS").has_value()) << "a damaged line";
}

// The directory vouches for its objects while none is added, removed or
// renamed; products are always looked at one by one.
TEST_F(Manifest, ADirectoryStampVouchesForItsObjectsUntilAnEntryChanges) {
  const OutputsManifest m = built();
  EXPECT_EQ(firstChangedOutput(m), "");
  put("obj/a.o", "rewritten in place");
  EXPECT_EQ(firstChangedOutput(m), "") << "an object's bytes are in what was linked from it";
  ASSERT_EQ(::unlink("obj/b.o"), 0);
  EXPECT_EQ(firstChangedOutput(m), root() + "/obj/a.o") << "the directory changed: each is checked";
  put("obj/a.o", "aa");
  put("obj/b.o", "bb");
  put("prog", "relinked by hand");
  EXPECT_EQ(firstChangedOutput(m), root() + "/prog") << "a product is looked at in any case";
}

// Objects made a moment before the manifest is taken: whatever the clock's
// grain, one removed right after is still noticed.
TEST_F(Manifest, AnObjectRemovedRightAfterIsNoticed) {
  dir("obj");
  put("obj/a.o", "aa");
  const OutputsManifest m =
      takeOutputsManifest({}, {}, {}, {root() + "/obj/a.o"}, root() + "/clock");
  ASSERT_EQ(::unlink("obj/a.o"), 0);
  EXPECT_EQ(firstChangedOutput(m), root() + "/obj/a.o");
  EXPECT_TRUE(takeOutputsManifest({}, {}, {}, {root() + "/obj/b.o"}).dirs.empty())
      << "without a clock no directory stamp is trusted";
}
