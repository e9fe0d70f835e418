// Per-file update deltas: what a PC downloads instead of the whole package
// when it has the version the delta starts from.
//
// A delta is a ZIP archive signed like a package and checked like one
// (SignedArchive.h: signature, layout, entry names). It holds exactly:
//
// - "delta.txt", the index: ASCII lines, each ended by CR LF,
//
//       LUMODELTA 1
//       from a.b.c.d
//       to a.b.c.d
//       <after-sha256> <before-sha256 or -> <size> <path>
//       ...
//
//   one line for every file of the new version, unchanged ones too. The
//   digests are SHA-256 in 64 hexadecimal digits (written in lower case, read
//   in either), "-" for a file the old version does not have; the size is the
//   new file's in bytes, in decimal; the path is relative with '/'
//   separators, last on the line so that it may hold spaces, and passes the
//   same checks as a package's entry names (CheckInstallPaths), written the
//   way those checks return it. "to" is above "from".
// - "patch/<path>" for every file whose before differs from its after (a
//   changed or new file), stored (not deflated): one zstd frame made with the
//   old file's bytes as the "patch from" reference (a raw-content prefix; an
//   empty one for a new file), declaring its content size.
//
// Every file, old and new, is at most 64 MiB; a patch is decoded with a
// window of at most 2^27 bytes, enough for a 64 MiB file patched from a 64
// MiB one, and into exactly the size the index gives. Anything else refuses
// the whole delta, and the updater falls back to the full package.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "updater/package/PackageUnpacker.h"
#include "updater/package/Sha256.h"
#include "updater/package/SignedArchive.h"

namespace lumo::package {

inline constexpr std::string_view kDeltaIndexName = "delta.txt";
inline constexpr std::string_view kDeltaHeader = "LUMODELTA 1";
inline constexpr std::string_view kDeltaPatchPrefix = "patch/";
inline constexpr uint64_t kMaxDeltaFileBytes = uint64_t{64} << 20;  // 64 MiB
inline constexpr int kDeltaWindowLogMax = 27;

struct DeltaLimits {
  PackageLimits archive;                       // the delta file itself
  uint64_t maxFileBytes = kMaxDeltaFileBytes;  // every old and new file
  uint64_t maxIndexBytes = uint64_t{4} << 20;  // delta.txt
  uint64_t maxNewBytes = kMaxUnpackedBytes;    // the changed and new files together
};

// One line of the index.
struct DeltaFile {
  std::string path;
  Sha256Digest after{};
  std::optional<Sha256Digest> before;  // none: a file new to the folder
  uint64_t size = 0;                   // of the new file

  // The delta carries a patch for the file: it is new or changed.
  bool Patched() const { return !before || *before != after; }
};

struct DeltaIndex {
  std::string from;  // a.b.c.d
  std::string to;
  std::vector<DeltaFile> files;

  // The index's bytes (see the top of this file).
  std::string Format() const;
  // Reads `text` strictly. Throws Failure (refused, delta) with the line and
  // the reason.
  static DeltaIndex Parse(std::string_view text, const DeltaLimits& limits = {});
};

// A delta that passed every check but the installed files': ready to apply.
// Owns the delta's bytes.
class VerifiedDelta {
 public:
  const DeltaIndex& Index() const { return index_; }
  const DeltaLimits& Limits() const { return limits_; }
  // The patch of file `file` of the index (a Patched() one), its zstd frame.
  std::string Patch(size_t file) const;

 private:
  friend VerifiedDelta VerifyDelta(std::string, std::string_view, const DeltaLimits&);
  // Only tests and the fuzzing harness link it (PackageTesting.h).
  friend VerifiedDelta VerifyUnsignedDeltaForTesting(std::string, const DeltaLimits&);
  VerifiedDelta(SignedArchive archive, const DeltaLimits& limits);
  // The delta of the archive `checkArchive` returns; the refusals of the
  // archive's checks become the delta's. Throws Failure (refused, delta).
  static VerifiedDelta Make(const std::function<SignedArchive()>& checkArchive,
                            const DeltaLimits& limits);

  SignedArchive archive_;
  DeltaLimits limits_;
  DeltaIndex index_;
  std::vector<size_t> patchEntry_;  // per index file: its patch's entry (Patched() ones)
};

// Verifies `bytes` as a delta signed with `publicKeyHex`: the checks of a
// signed archive, the index, and an entry for every patch and for nothing
// else. Throws Failure (refused, delta) with the reason.
VerifiedDelta VerifyDelta(std::string bytes, std::string_view publicKeyHex,
                          const DeltaLimits& limits = {});

// The installed file at a relative path of the index ('/' separators) read
// whole; nullopt when it is missing or cannot be read. A reader may refuse
// files over the limit (DeltaLimits::maxFileBytes) with nullopt too.
using ReadInstalledFile = std::function<std::optional<std::string>(const std::string& path)>;

// Applies `delta` to the installed files: every file the index lists as
// in the old version must be there with its before digest (an unchanged file
// too, so that a damaged one refuses the delta and the full package mends
// it); every patch decodes, from the installed file, to exactly the size and
// the after digest the index gives. Files new to the folder are not read.
// Returns the new contents of the patched files, in index order, for
// Unpack. Throws Failure (refused, delta) naming the file (a system failure when libgcrypt
// cannot hash, as Sha256 does).
std::vector<InstallFile> ApplyDelta(const VerifiedDelta& delta,
                                    const ReadInstalledFile& readInstalled);

// Decodes one patch: `patch` must be exactly one zstd frame, declaring
// `size` as its content size, that decodes with `reference` as its prefix and
// a window of at most 2^kDeltaWindowLogMax bytes into exactly `size` bytes.
// Throws Failure (refused, delta) naming `path`.
std::string ApplyPatch(std::string_view reference, std::string_view patch, uint64_t size,
                       const std::string& path);

}  // namespace lumo::package
