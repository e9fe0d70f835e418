// The signature an update package carries, and Ed25519 (RFC 8032, pure) on
// libgcrypt.
//
// A package is a ZIP archive whose archive comment is exactly
// "LUMOSIG1:" followed by 128 hexadecimal digits: the 64-byte Ed25519
// signature over every byte of the file before the comment (so the end record
// and its comment length, 137, are signed too). Hex is read in either case
// and written in lower case.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumo::package {

inline constexpr std::string_view kSignaturePrefix = "LUMOSIG1:";
inline constexpr size_t kSignatureBytes = 64;
inline constexpr size_t kSignatureCommentLength = 137;  // prefix + 128 hex digits
inline constexpr size_t kPublicKeyBytes = 32;

using PublicKey = std::array<uint8_t, kPublicKeyBytes>;
using Signature = std::array<uint8_t, kSignatureBytes>;

// Decodes hexadecimal digits of either case; nullopt for an odd count or any
// other character.
std::optional<std::vector<uint8_t>> DecodeHex(std::string_view hex);
std::string EncodeHex(const uint8_t* bytes, size_t size);  // lower case

// Initialises libgcrypt once per process (secure memory off: it holds no
// secret on the updater's side, and the publisher's seed lives in a file).
void InitCrypto();

// True only when `signature` is the Ed25519 signature of `message` under `key`.
bool VerifyEd25519(const PublicKey& key, std::string_view message, const Signature& signature);

}  // namespace lumo::package
