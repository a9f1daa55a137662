#include "patterns/file_search.h"

#include <gtest/gtest.h>

#include "fs/fs_change.h"
#include "in_temp_dir.h"

namespace {
class FileSearch : public InTempDir {};
}  // namespace

TEST_F(FileSearch, FindsAFileAtAnyDepthNeverThroughALink) {
  ASSERT_TRUE(makeDirs("out/obj/x"));
  put("out/obj/x/a.o");
  ASSERT_TRUE(makeDirs("elsewhere/app"));
  put("elsewhere/app/tarn.conf");
  link("../elsewhere", "out/link");
  ASSERT_TRUE(makeDirs("out/tarn.conf"));  // a directory of that name is no file
  const char* patterns = "kilnworks.conf|tarn.conf|tarn.*.conf";
  EXPECT_EQ(findFileBelow("out", patterns), std::nullopt);
  EXPECT_EQ(findFileBelow("elsewhere", patterns), "elsewhere/app/tarn.conf");
  put("out/obj/x/tarn.lib.conf");
  EXPECT_EQ(findFileBelow("out", patterns), "out/obj/x/tarn.lib.conf");
  EXPECT_EQ(findFileBelow("out", patterns, 1), std::nullopt) << "two levels down: not looked at";
  EXPECT_EQ(findFileBelow("out/obj", patterns, 1), "out/obj/x/tarn.lib.conf");
  EXPECT_EQ(findFileBelow("out/obj/x/a.o", patterns), std::nullopt) << "a file is no directory";
  EXPECT_EQ(findFileBelow("missing", patterns), std::nullopt);
  EXPECT_EQ(findFileBelow("out", ""), std::nullopt);
}
