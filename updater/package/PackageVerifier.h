// Verifying an update package before the running launcher is ended and a
// single entry is written, without inflating what unpacking inflates anyway.
//
// A package is accepted only when it passes every check of a signed archive
// (SignedArchive.h: size, signature, layout, entry names) and then: the
// launcher entry LUMOLauncher.exe, when there is one, inflates to its declared
// size and CRC-32; and, when the caller knows the version the server
// announced, the package holds that launcher and its FileVersion (first
// translation) equals the announced version in all four numbers, so a stale
// or replayed package cannot take the install backwards. Anything else
// refuses the whole package.
//
// The other entries' data is inflated once, by the unpacker, straight into
// its staging files, with its size and CRC-32 checked as it goes: damage
// there (a package the publisher signed broken) takes the whole install back
// (PackageUnpacker.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sys/Env.h"
#include "updater/package/SignedArchive.h"
#include "zip/ZipReader.h"

namespace lumo::package {

// The launcher, at the top of the install folder, whose version is checked.
inline constexpr std::string_view kLauncherExe = "LUMOLauncher.exe";

// A package that passed every check, ready to unpack. Owns the package bytes.
class VerifiedPackage {
 public:
  const std::vector<zip::Entry>& Entries() const { return archive_.Entries(); }
  // The checked relative paths ('/' separators), one per entry, same order.
  const std::vector<std::string>& Paths() const { return archive_.Paths(); }
  const zip::ZipReader& Reader() const { return archive_.Reader(); }
  // The contents of entry `index` when the check inflated it already (the
  // launcher's), checked against its size and CRC-32; null otherwise.
  const std::string* InflatedContents(size_t index) const {
    return launcher_ && index == launcherIndex_ ? &*launcher_ : nullptr;
  }

 private:
  friend VerifiedPackage VerifyPackage(std::string, std::string_view, std::string_view,
                                       const PackageLimits&);
  // Only tests and the fuzzing harness link it (PackageTesting.h).
  friend VerifiedPackage VerifyUnsignedArchiveForTesting(std::string, const PackageLimits&);
  explicit VerifiedPackage(SignedArchive archive) : archive_(std::move(archive)) {}

  // The checks of the package's own entries on an archive that passed its
  // checks: the launcher entry's data and its version (when
  // `announcedVersion` is not empty). Throws Failure (refused).
  static VerifiedPackage CheckLauncher(SignedArchive archive,
                                       std::string_view announcedVersion = {});

  SignedArchive archive_;
  std::optional<std::string> launcher_;  // the launcher entry's contents
  size_t launcherIndex_ = 0;
};

// Verifies `bytes` as a package signed with `publicKeyHex` (64 hexadecimal
// digits, the raw 32-byte Ed25519 key) for the version `announcedVersion`
// (a.b.c.d; empty when not known, which skips the launcher's version check).
// Throws Failure (refused) with the reason.
VerifiedPackage VerifyPackage(std::string bytes, std::string_view publicKeyHex,
                              std::string_view announcedVersion = {},
                              const PackageLimits& limits = {});

// Inflates every entry of `package` to nowhere, checking its size and
// CRC-32: what unpacking would find, for the publisher's tool to see before a
// package is published (the updater leaves it to the unpacking). Throws
// Failure (refused).
void CheckEntryData(const VerifiedPackage& package);

// Checks the version of the launcher program `exe` (its bytes) against the
// announced version. Throws Failure (refused) with the reason.
void CheckLauncherVersion(std::string_view exe, std::string_view announcedVersion);

// Reads the package file at `path` of `files` whole. Throws Failure
// when it cannot be read (with the system's reason) or is larger than
// `maxBytes`.
std::string ReadPackageFile(sys::FileSystem& files, const std::string& path,
                            uint64_t maxBytes = PackageLimits{}.maxPackageBytes);

}  // namespace lumo::package
