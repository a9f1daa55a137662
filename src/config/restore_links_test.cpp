#include "config/restore_links.h"

#include <gtest/gtest.h>

#include "driver/app_state.h"
#include "in_temp_dir.h"

using RestoreLinks = InTempDir;

TEST_F(RestoreLinks, PathsAreWrittenBackInTermsOfTheLink) {
  dir("real");
  dir("real/a");
  dir("realabc");
  link("real", "view");
  addRestoreLinks("view missing-link " + root() + "/realabc");
  ASSERT_EQ(app().config.restoreLinks.size(), 1u) << "only existing links count";
  Str p = root() + "/real/a/x.c";
  EXPECT_TRUE(applyRestoreLinks(p));
  EXPECT_EQ(p, root() + "/view/a/x.c");
  p = root() + "/realabc/y";
  EXPECT_FALSE(applyRestoreLinks(p)) << "a longer sibling name is not inside the link's target";
  p = root() + "/real";
  EXPECT_TRUE(applyRestoreLinks(p));
  EXPECT_EQ(p, root() + "/view");
}
