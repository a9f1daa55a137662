#include "runtime/list.h"

#include <gtest/gtest.h>

namespace {

StrVec items(std::string_view list, std::string_view seps = kBarSeps, bool keepEmpty = false) {
  StrVec out;
  size_t pos = 0;
  Str item;
  while (nextItem(list, pos, item, seps, keepEmpty)) out.push_back(item);
  return out;
}

StrVec lines(std::string_view list) {
  StrVec out;
  size_t pos = 0;
  Str item;
  while (nextLine(list, pos, item)) out.push_back(item);
  return out;
}

}  // namespace

TEST(LineList, AppendAndReadAllLineEnds) {
  Str list;
  lineAppend(list, "a");
  lineAppend(list, "");
  lineAppend(list, "b c");
  EXPECT_EQ(list, "a\n\nb c\n");
  EXPECT_EQ(lines(list), (StrVec{"a", "", "b c"}));
  EXPECT_EQ(lines("x\r\ny\rz"), (StrVec{"x", "y", "z"}));
  EXPECT_EQ(lineCount(list), 3u);
  EXPECT_TRUE(lines("").empty());
}

TEST(ListJoin, Table) {
  struct Case {
    const char* list;
    const char* item;
    char sep;
    const char* out;
  };
  for (const Case& c :
       {Case{"a|", "|b", '|', "a|b"}, Case{"", "b", '|', "b"}, Case{"a|", "", '|', "a"},
        Case{"a", "b", ' ', "a b"}, Case{"a", "|", '|', "a"}}) {
    Str list = c.list;
    listJoin(list, c.item, c.sep);
    EXPECT_EQ(list, c.out) << "list '" << c.list << "' item '" << c.item << "'";
  }
  EXPECT_EQ(joinVec({"x", "", "y"}, '|'), "x|y");
}

TEST(NextItem, DefaultSeparatorsAndEmptyItems) {
  EXPECT_EQ(items("|a  b\n|c|"), (StrVec{"a", "b", "c"}));
  EXPECT_EQ(items("a||b", kBarSeps, true), (StrVec{"a", "", "b"}));
  EXPECT_EQ(items("|a", kBarSeps, true), (StrVec{"", "a"}));
  EXPECT_EQ(items("a | b", kBarSeps, true), (StrVec{"a", "b"})) << "blanks never make empty items";
  EXPECT_EQ(items("a b", " "), (StrVec{"a", "b"}));
  EXPECT_TRUE(items("").empty());
}

TEST(NextWord, QuotesAndBackslashesStay) {
  std::string_view text = R"( a "b c" d\ e 'f g'h )";
  StrVec words;
  size_t pos = 0;
  Str w;
  while (nextWord(text, pos, w)) words.push_back(w);
  EXPECT_EQ(words, (StrVec{"a", "\"b c\"", "d\\ e", "'f g'h"}));

  pos = 0;
  EXPECT_TRUE(nextWordUnquoted("\"x y\" z", pos, w));
  EXPECT_EQ(w, "x y");

  pos = 0;
  EXPECT_TRUE(nextWord("ok \"open", pos, w));
  EXPECT_FALSE(nextWord("ok \"open", pos, w)) << "a word ending inside a quote is refused";
}

TEST(InList, ExactItemsOnly) {
  EXPECT_TRUE(inList("-j", "-j|--jobs"));
  EXPECT_TRUE(inList("--jobs", "-j|--jobs"));
  EXPECT_FALSE(inList("-", "-j|--jobs"));
  EXPECT_FALSE(inList("", "-j||--jobs"));
  EXPECT_FALSE(inList("-J", "-j|--jobs"));
  EXPECT_TRUE(inListNoCase("-J", "-j|--jobs"));
  EXPECT_TRUE(inList("b", "a b c", ' '));
}
