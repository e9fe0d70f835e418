// The signature an update package carries. The Ed25519 arithmetic is in
// Ed25519.h.
//
// A package is a ZIP archive whose archive comment is exactly
// "LUMOSIG1:" followed by 128 hexadecimal digits: the 64-byte Ed25519
// signature over every byte of the file before the comment (so the end record
// and its comment length, 137, are signed too). Hex is read in either case
// and written in lower case.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "updater/package/Ed25519.h"

namespace lumo::package {

inline constexpr std::string_view kSignaturePrefix = "LUMOSIG1:";
inline constexpr size_t kSignatureCommentLength = 137;  // prefix + 128 hex digits

// Decodes hexadecimal digits of either case; nullopt for an odd count or any
// other character.
std::optional<std::vector<uint8_t>> DecodeHex(std::string_view hex);
std::string EncodeHex(const uint8_t* bytes, size_t size);  // lower case

// Exactly 2 * N hex digits of either case as N bytes (a key, a signature, a
// digest); nullopt otherwise.
template <size_t N>
std::optional<std::array<uint8_t, N>> DecodeHexArray(std::string_view hex) {
  if (hex.size() != 2 * N) return std::nullopt;
  const std::optional<std::vector<uint8_t>> bytes = DecodeHex(hex);
  if (!bytes) return std::nullopt;
  std::array<uint8_t, N> out{};
  std::copy(bytes->begin(), bytes->end(), out.begin());
  return out;
}

}  // namespace lumo::package
