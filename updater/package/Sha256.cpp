/*
 * Computes SHA-256 in one libgcrypt call and converts digests to and from hexadecimal text.
 */
#include "updater/package/Sha256.h"

#include <gcrypt.h>

#include "updater/package/Ed25519.h"
#include "updater/package/Failure.h"
#include "updater/package/PackageSignature.h"

namespace lumo::package {

Sha256Digest Sha256(std::string_view bytes) {
  InitCrypto();
  // The hash call below is given no output length, so the algorithm's size must equal the 32-byte
  // array before it writes there.
  if (gcry_md_get_algo_dlen(GCRY_MD_SHA256) != kSha256Bytes) {
    throw Failure(FailureKind::kSystem, FailureStep::kSignature, "SHA-256 is not available");
  }
  Sha256Digest digest{};
  gcry_md_hash_buffer(GCRY_MD_SHA256, digest.data(), bytes.data(), bytes.size());
  return digest;
}

std::string Sha256Hex(const Sha256Digest& digest) {
  return EncodeHex(digest.data(), digest.size());
}

std::optional<Sha256Digest> ParseSha256Hex(std::string_view hex) {
  return DecodeHexArray<kSha256Bytes>(hex);
}

}  // namespace lumo::package
