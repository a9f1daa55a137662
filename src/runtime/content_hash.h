#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>

/// A 64-bit content hash (XXH64, seed 0) fed in pieces of any size: the
/// digest by which a file whose time changed is seen to hold the same bytes.
class ContentHash {
 public:
  /// Adds BYTES to the hashed content.
  void update(std::string_view bytes);
  /// The hash of everything added so far.
  uint64_t digest() const;

 private:
  uint64_t lanes_[4] = {0x9E3779B185EBCA87ULL + 0xC2B2AE3D27D4EB4FULL, 0xC2B2AE3D27D4EB4FULL, 0,
                        0 - 0x9E3779B185EBCA87ULL};
  unsigned char buffer_[32] = {};
  size_t buffered_ = 0;
  uint64_t total_ = 0;
};

/// The content hash of TEXT in one go.
uint64_t contentHash(std::string_view text);
