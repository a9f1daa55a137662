#include "runtime/content_hash.h"

#include <gtest/gtest.h>

#include <string>

TEST(ContentHash, KnownValues) {
  struct Case {
    const char* text;
    uint64_t hash;
  };
  for (const Case& c : {Case{"", 0xef46db3751d8e999ULL}, Case{"a", 0xd24ec4f1a98c6e5bULL},
                        Case{"abc", 0x44bc2cf5ad770999ULL},
                        Case{"0123456789abcdef0123456789abcdef0123456789", 0xa76190c3acf08a1cULL}})
    EXPECT_EQ(contentHash(c.text), c.hash) << "input: " << c.text;
}

TEST(ContentHash, PiecesOfAnySizeGiveTheWholeHash) {
  std::string text;
  for (int i = 0; i < 1000; ++i) text.push_back(static_cast<char>(i * 7 + i / 13));
  const uint64_t whole = contentHash(text);
  for (size_t piece : {1u, 3u, 31u, 32u, 33u, 100u}) {
    ContentHash h;
    for (size_t at = 0; at < text.size(); at += piece)
      h.update(std::string_view(text).substr(at, piece));
    EXPECT_EQ(h.digest(), whole) << "pieces of " << piece;
  }
  text[500] ^= 1;
  EXPECT_NE(contentHash(text), whole) << "one bit flipped";
}
