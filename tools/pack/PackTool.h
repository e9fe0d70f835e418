// The publisher's side of update packages: keys, signing, the version file.
//
// Signing is deterministic Ed25519 (RFC 8032), so any correct implementation
// given the same seed and package produces the same bytes.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "updater/package/PackageSignature.h"
#include "updater/package/VersionFile.h"

namespace lumo::pack {

// A bad key file, package or argument; the message says which and why.
class PackError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

using package::kSeedBytes;
using package::Seed;

// The file at `path`, read whole. Throws PackError when it cannot be.
std::string ReadFile(const std::string& path);

// Key-file contents: 64 hexadecimal digits (either case), surrounding white
// space allowed. Throws PackError.
Seed ParseSeed(std::string_view keyFileText);
// Key-file contents for `seed`: 64 lower-case hex digits and a line feed.
std::string FormatSeed(const Seed& seed);

// A fresh seed from libgcrypt's strongest random source.
Seed GenerateSeed();

// The updater's own Ed25519 (updater/package/Ed25519.h), so the two agree.
package::PublicKey PublicKeyOf(const Seed& seed);
package::Signature SignEd25519(const Seed& seed, std::string_view message);

// Returns `zip` with its archive comment (if any) replaced by the package
// signature made with `seed`. Throws PackError when `zip` has no end record
// whose comment reaches exactly to its end, or when its bytes begin with
// kFileSignaturePrefix (see below).
std::string SignPackage(std::string_view zip, const Seed& seed);

// Detached signatures of any other file the publisher vouches for (a
// release's MANIFEST.txt), made with the same key as the packages. The signed
// message is kFileSignaturePrefix followed by the file's bytes; a package
// signature covers the archive's own bytes, which the updater accepts only
// when they begin with a ZIP record ("PK"), and SignPackage never signs bytes
// that begin with the prefix. So a file signature never passes as a package
// signature, nor a package signature as a file signature.
inline constexpr std::string_view kFileSignaturePrefix = "LUMOFILE1";
// The signature file's text: "LUMOFILE1:", 128 lower-case hex digits, LF.
std::string SignFile(std::string_view bytes, const Seed& seed);
// Checks `signatureText` (as SignFile writes it; surrounding white space and
// either case allowed) against `bytes` and the public key. Throws PackError
// saying why when it is not a valid signature of these bytes by that key.
void VerifyFile(std::string_view bytes, std::string_view signatureText,
                std::string_view publicKeyHex);

// The version file: "version=" + version + CR LF. The version must be four
// whole numbers separated by full stops (a.b.c.d, ParseDottedVersion).
// Throws PackError.
std::string VersionFileText(std::string_view version);

// The version file with signed lines after line 1 (updater/package/VersionFile.h):
// line 1, the lines of `lines`, then "sig=" and the signature made with
// `seed`. Throws PackError for a value the updater would not read.
std::string SignedVersionFileText(std::string_view version, const package::SignedLines& lines,
                                  const Seed& seed);

}  // namespace lumo::pack
