// The signed lines a version file may carry after its first line.
//
// Line 1 ("version=a.b.c.d") is read as it always was (Common/VersionUtils.h)
// and names the stable version; updaters already installed read nothing else.
// Newer updaters read further lines, ASCII "name=value", each ended by CR LF:
//
//   version=1.0.0.5
//   expires=2027-01-16T09:00Z           after this (UTC) the lines are ignored
//   serial=1797411600                   above every earlier file's (SerialStore.h)
//   package=1.0.0.5 1302528 <sha256>    a full package at /pcbang/v/1.0.0.5/lz_launcher.zip
//   delta=1.0.0.4 36100 <sha256>        /pcbang/v/1.0.0.5/from-1.0.0.4.zip (the package above)
//   package=1.0.0.6 1302601 <sha256>
//   delta=1.0.0.5 20480 <sha256>
//   candidate=1.0.0.6 10 <salt>         1.0.0.6 for the PCs whose bucket is below 10
//   withdrawn=1.0.0.4                   a version taken back: never published again
//   report=5                            the percentage of runs that report their outcome
//   sig=<128 hex digits>
//
// A delta line belongs to the package line above it. The last line is the
// Ed25519 signature, with the package key, of "LUMOINI1" followed by every
// byte of the file before the sig= line (line 1 included, so a candidate is
// bound to its stable version). The prefix keeps a version file's signature
// from passing as a package's (whose signed bytes begin with "PK") or a
// release file's ("LUMOFILE1"), and the other way round. Names this reader
// does not know are skipped, so later files can add lines.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "updater/package/Failure.h"
#include "updater/package/Sha256.h"

namespace lumo::package {

inline constexpr std::string_view kVersionFileSignaturePrefix = "LUMOINI1";

// A file on the distribution host that never changes once published: its
// size and digest are checked before its signature.
struct PublishedFile {
  uint64_t size = 0;
  Sha256Digest sha256{};
  bool operator==(const PublishedFile&) const = default;
};

struct DeltaOffer {
  std::string fromVersion;
  PublishedFile file;
  bool operator==(const DeltaOffer&) const = default;
};

struct PackageOffer {
  std::string version;
  PublishedFile file;
  std::vector<DeltaOffer> deltas;
  bool operator==(const PackageOffer&) const = default;

  const DeltaOffer* DeltaFrom(std::string_view version) const;
};

// A version above line 1 for a share of the PCs: those whose bucket
// (Rollout.h) is below `percent`.
struct Candidate {
  std::string version;
  int percent = 0;  // 0..100; 0 pauses the rollout
  std::string salt;
  bool operator==(const Candidate&) const = default;
};

struct SignedLines {
  int64_t expires = 0;  // seconds since 1970-01-01 UTC
  std::vector<PackageOffer> packages;
  std::optional<Candidate> candidate;
  // Orders the files the publisher's tools write: each is above the one it
  // replaces, so an earlier file replayed later can be told apart. Absent in
  // files written before it existed.
  std::optional<uint64_t> serial;
  // A version the publisher took back; later files carry it until line 1 is
  // above it.
  std::optional<std::string> withdrawn;
  // The percentage (0 to 100) of updater runs that send a report of their
  // outcome to the distribution host; absent: none do.
  std::optional<int> reportPercent;
  bool operator==(const SignedLines&) const = default;

  const PackageOffer* PackageOf(std::string_view version) const;
};

// Where the signed lines of a version file that the publisher's tools hold
// whole begin: after line 1 and its line end (CR LF, CR or LF), as the
// updater's reader of line 1 finds it for an ASCII file.
size_t LinesStart(std::string_view file);

// Reads the lines of the version file `file` that begin at `linesStart`,
// where line 1 ended (FirstLine::next, Common/VersionUtils.h, which reads
// line 1). nullopt when there are none (`linesStart` is the file's size).
// Throws Failure (refused, signed lines) when they are not signed by
// `publicKeyHex`, are not well formed (a line not ended by CR LF, a known
// name with a value it cannot read, no expires=), have expired at `nowUtc`,
// or when `nowUtc` is earlier than `notBeforeUtc` (the installed launcher's
// build: a clock set back would otherwise revive an old file).
std::optional<SignedLines> ReadSignedLines(std::string_view file, size_t linesStart,
                                           std::string_view publicKeyHex, int64_t nowUtc,
                                           int64_t notBeforeUtc);

// "YYYY-MM-DDTHH:MMZ" of seconds since 1970-01-01 UTC (seconds dropped), and
// back; nullopt for any other text.
std::string FormatUtcMinutes(int64_t secondsUtc);
std::optional<int64_t> ParseUtcMinutes(std::string_view text);

// The publisher's side: the optional lines of `lines` (without sig=), in the
// order above, each ended by CR LF. Throws std::invalid_argument for a value
// the reader would refuse (a version that is not a.b.c.d, a percent above
// 100, a salt with a blank or a control character).
std::string FormatSignedLines(const SignedLines& lines);

// What the signature covers: the prefix and every byte before the sig= line.
std::string VersionFileSignedMessage(std::string_view before);

}  // namespace lumo::package
