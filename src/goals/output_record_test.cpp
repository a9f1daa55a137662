#include "goals/output_record.h"

#include <gtest/gtest.h>

namespace {

OutputRecord sample() {
  OutputRecord r;
  r.output = "/b/obj/my\tprog%1.o";
  r.signature = "0123abcd";
  r.outputStatus = {true, 5, 6, 7, 8, 9};
  r.outputDigest = 0x0123456789abcdefULL;
  r.entries.push_back(
      {EntryKind::Prerequisite, "/p/a b.c", {true, -1, 2, 3, 4, 5}, 0xfeedULL, false});
  r.entries.push_back({EntryKind::Prerequisite, "/p/gone.h", {}, std::nullopt, false});
  r.entries.push_back(
      {EntryKind::Tool, "/usr/bin/gcc", {true, 1, 1, 1, 1, 1}, std::nullopt, false});
  r.entries.push_back({EntryKind::DepFile, "/b/obj/a.o.dep", {true, 1, 2, 3, 4, 5}, {}, true});
  r.entries.push_back({EntryKind::SeenHeader, "/p/line\nend.h", {}, std::nullopt, false});
  return r;
}

}  // namespace

TEST(OutputRecord, LinesReadBack) {
  const OutputRecord r = sample();
  const Str line = recordLine(r);
  ASSERT_EQ(line.back(), '\n');
  EXPECT_EQ(line.find('\n'), line.size() - 1) << "one line, whatever the paths hold";
  const std::optional<LogLine> back =
      parseLogLine(std::string_view(line).substr(0, line.size() - 1));
  ASSERT_TRUE(back && back->record);
  EXPECT_EQ(*back->record, r);
  const Str forget = forgetLine("/b/obj/a.o");
  const std::optional<LogLine> f =
      parseLogLine(std::string_view(forget).substr(0, forget.size() - 1));
  ASSERT_TRUE(f);
  EXPECT_FALSE(f->record);
  EXPECT_EQ(f->forget, "/b/obj/a.o");
}

TEST(OutputRecord, DamagedLinesAreLeftOut) {
  Str line = recordLine(sample());
  line.pop_back();
  for (size_t cut : {size_t{0}, size_t{1}, line.size() / 2, line.size() - 1})
    EXPECT_FALSE(parseLogLine(std::string_view(line).substr(0, cut))) << "cut at " << cut;
  Str flipped = line;
  flipped[10] ^= 1;
  EXPECT_FALSE(parseLogLine(flipped)) << "one byte changed";
  EXPECT_FALSE(parseLogLine("0123456789abcdef0123456789abcdef /b/obj/a.o"))
      << "a line of the old format";
}
