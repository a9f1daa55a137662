#include "runtime/char_class.h"

#include <gtest/gtest.h>

TEST(CharClass, Identifiers) {
  EXPECT_TRUE(isWord1('_'));
  EXPECT_TRUE(isWord1('a'));
  EXPECT_FALSE(isWord1('1'));
  EXPECT_TRUE(isWord('1'));
  for (int c = 128; c < 256; ++c) {
    EXPECT_FALSE(isWord(static_cast<unsigned char>(c))) << c;
    EXPECT_FALSE(isAlpha(static_cast<unsigned char>(c))) << c;
    EXPECT_TRUE(isPathSafer(static_cast<unsigned char>(c))) << c;
    EXPECT_TRUE(isCmdStart(static_cast<unsigned char>(c))) << c;
  }
}

TEST(CharClass, SpaceAndBlank) {
  EXPECT_TRUE(isSpace('\v'));
  EXPECT_TRUE(isSpace('\f'));
  EXPECT_FALSE(isBlank('\v'));
  EXPECT_FALSE(isBlank('\f'));
  EXPECT_TRUE(isBlank('\t'));
  EXPECT_FALSE(isBlank('\n'));
}

TEST(CharClass, PathClasses) {
  for (char c : std::string_view("/*<>?|")) EXPECT_FALSE(isPathLinux(c)) << c;
  EXPECT_FALSE(isPathLinux('\0'));
  EXPECT_TRUE(isPathLinux('\\'));
  EXPECT_TRUE(isPathLinux(':'));
  EXPECT_FALSE(isPathWindows(':'));
  EXPECT_FALSE(isPathWindows('"'));
  EXPECT_TRUE(isPathWindows('\''));
  EXPECT_FALSE(isPathSafer(' '));
  EXPECT_TRUE(isPathSubset(' '));
  EXPECT_TRUE(isPathSafer('@'));
}

TEST(CharClass, ByNameMapsAndHex) {
  EXPECT_TRUE(isClass('7', "Digit"));
  EXPECT_FALSE(isClass('7', "Alpha"));
  EXPECT_FALSE(isClass('7', "digit")) << "names are exact";
  EXPECT_TRUE(isClass('"', "Quote"));
  EXPECT_EQ(toLower('Q'), 'q');
  EXPECT_EQ(toLower('['), '[');
  EXPECT_EQ(toUpper('q'), 'Q');
  EXPECT_EQ(toUpper(0xE4), 0xE4);
  EXPECT_EQ(hexValue('0'), 0);
  EXPECT_EQ(hexValue('g'), 0);
  EXPECT_EQ(hexValue('F'), 15);
  EXPECT_EQ(hexValue('a'), 10);
}
