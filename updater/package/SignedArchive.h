// What an update package and a delta have in common: a ZIP archive signed
// with the publisher's key, whose layout and entry names are checked before
// anything in it is used.
//
// An archive is accepted only when, in this order: its size is within the
// limit; it ends with a ZIP end record whose comment is the package signature
// (PackageSignature.h) and nothing follows it; the signature over every byte
// before that comment is valid for the publisher's key; its layout reads
// cleanly (zip/ZipReader.h: end record, central directory, every local header
// agreeing with it, entries tiling the file, entry count and total unpacked
// size within the limits); and its entry names pass CheckInstallPaths.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "updater/package/Failure.h"
#include "updater/package/Limits.h"
#include "zip/ZipReader.h"

namespace lumo::package {

class VerifiedPackage;
class VerifiedDelta;
struct DeltaLimits;

struct PackageLimits {
  uint64_t maxPackageBytes = kMaxPackageBytes;
  zip::Limits zip{.maxTotalUncompressed = kMaxUnpackedBytes};  // entries, total unpacked size
};

// Checks `names` as the paths of what an install puts into the install
// folder: each a safe relative path on Windows and no two naming the same
// file or folder (zip/EntryPath.h), none ending in the unpacker's suffixes
// (InstallRecord.h) nor naming the install record. Returns the relative
// paths ('/' separators), in the order of `names`. Throws Failure (refused, archive).
std::vector<std::string> CheckInstallPaths(const std::vector<std::string_view>& names);

// An archive that passed every check above. Owns its bytes.
class SignedArchive {
 public:
  // Verifies `bytes` as an archive signed with `publicKeyHex` (64 hexadecimal
  // digits, the raw 32-byte Ed25519 key). `what` names the archive in the
  // reasons ("package", "delta"). Throws Failure (refused, archive).
  static SignedArchive Verify(std::string bytes, std::string_view publicKeyHex,
                              const PackageLimits& limits, std::string_view what);

  const std::vector<zip::Entry>& Entries() const { return reader_->Entries(); }
  // The checked relative paths, one per entry, same order.
  const std::vector<std::string>& Paths() const { return paths_; }
  const zip::ZipReader& Reader() const { return *reader_; }

  // Inflates entry `index` whole, checking its size and CRC-32. Throws
  // Failure (refused, archive).
  std::string Contents(size_t index) const;

 private:
  // Only tests and the fuzzing harness link them (PackageTesting.h).
  friend VerifiedPackage VerifyUnsignedArchiveForTesting(std::string, const PackageLimits&);
  friend VerifiedDelta VerifyUnsignedDeltaForTesting(std::string, const DeltaLimits&);
  SignedArchive() = default;

  // Every check that follows the signature's, on an archive that may carry
  // none. The size limit is not applied. Throws Failure (refused, archive).
  static SignedArchive CheckContents(std::string bytes, const PackageLimits& limits);

  std::unique_ptr<const std::string> bytes_;  // heap-held: the reader points into it
  std::unique_ptr<zip::ZipReader> reader_;
  std::vector<std::string> paths_;
};

}  // namespace lumo::package
