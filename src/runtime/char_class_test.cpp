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
    EXPECT_TRUE(inClass(static_cast<unsigned char>(c), CharClass::PathSafer)) << c;
    EXPECT_TRUE(isCmdStart(static_cast<unsigned char>(c))) << c;
  }
}

TEST(CharClass, SpaceAndBlank) {
  EXPECT_TRUE(inClass('\v', CharClass::Space));
  EXPECT_TRUE(inClass('\f', CharClass::Space));
  EXPECT_FALSE(isBlank('\v'));
  EXPECT_FALSE(isBlank('\f'));
  EXPECT_TRUE(isBlank('\t'));
  EXPECT_FALSE(isBlank('\n'));
}

TEST(CharClass, PathClasses) {
  for (char c : std::string_view("/*<>?|")) EXPECT_FALSE(inClass(c, CharClass::PathLinux)) << c;
  EXPECT_FALSE(inClass('\0', CharClass::PathLinux));
  EXPECT_TRUE(inClass('\\', CharClass::PathLinux));
  EXPECT_TRUE(inClass(':', CharClass::PathLinux));
  EXPECT_FALSE(inClass(':', CharClass::PathWindows));
  EXPECT_FALSE(inClass('"', CharClass::PathWindows));
  EXPECT_TRUE(inClass('\'', CharClass::PathWindows));
  EXPECT_FALSE(inClass(' ', CharClass::PathSafer));
  EXPECT_TRUE(inClass(' ', CharClass::PathSubset));
  EXPECT_TRUE(inClass('@', CharClass::PathSafer));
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
