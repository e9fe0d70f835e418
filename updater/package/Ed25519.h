// Ed25519 (RFC 8032, pure: the message itself is hashed, no prehash) over
// messages of any length, on libgcrypt's SHA-512, big-number and curve
// primitives.
//
// The message is never handed to libgcrypt's public-key interface: its
// S-expressions cap a datum at 65535 bytes, which update packages exceed.
// Here the message only ever goes through SHA-512, in one streamed pass for
// verifying and two for signing, so the cost is that of hashing it.
//
// The updater's verifier and the publisher's tool both use this module, so
// what one signs the other accepts.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string_view>
#include "updater/package/Failure.h"

namespace lumo::package {

inline constexpr size_t kPublicKeyBytes = 32;
inline constexpr size_t kSignatureBytes = 64;
inline constexpr size_t kSeedBytes = 32;

using PublicKey = std::array<uint8_t, kPublicKeyBytes>;  // encoded point A
using Signature = std::array<uint8_t, kSignatureBytes>;  // R (32 bytes) then S (32, little-endian)
using Seed = std::array<uint8_t, kSeedBytes>;            // the 32-byte private key

// Initialises libgcrypt once per process (secure memory off: it holds no
// secret on the updater's side, and the publisher's seed lives in a file).
void InitCrypto();

// The public key of `seed`. Throws Failure (system, signature).
PublicKey Ed25519PublicKey(const Seed& seed);

// The deterministic signature of `message` under `seed`. Throws Failure (system, signature).
Signature SignEd25519(const Seed& seed, std::string_view message);

// True only when `signature` is the signature of `message` under `key`.
// Refused: an S that is not below the group order L (so no second encoding
// of a signature is accepted), an R or a key that does not decode to a curve
// point (a y coordinate not below p, no square root for x, x = 0 with its
// sign bit set). The check is the cofactorless equation [S]B = R + [k]A,
// compared on the canonical encodings of both sides. False as well when
// libgcrypt cannot do its part.
bool VerifyEd25519(const PublicKey& key, std::string_view message, const Signature& signature);

}  // namespace lumo::package
