// SHA-256 on libgcrypt: the digests the version file announces for the
// versioned packages and deltas, the digests of installed files a delta
// names, and the rollout's bucket.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace lumo::package {

inline constexpr size_t kSha256Bytes = 32;
using Sha256Digest = std::array<uint8_t, kSha256Bytes>;

// The digest of `bytes`. Throws Failure (system, signature) when libgcrypt
// cannot do its part.
Sha256Digest Sha256(std::string_view bytes);

// 64 lower-case hex digits.
std::string Sha256Hex(const Sha256Digest& digest);
// Exactly 64 hex digits of either case; nullopt otherwise.
std::optional<Sha256Digest> ParseSha256Hex(std::string_view hex);

}  // namespace lumo::package
