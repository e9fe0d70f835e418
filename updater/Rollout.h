// Which version this PC installs and from where: line 1 of the version file
// (the stable version), or the signed candidate for the PCs whose bucket is
// below its percentage; a versioned full package or a delta from the
// installed version when the signed lines name them, the old fixed address
// otherwise.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "sys/Machine.h"
#include "updater/package/VersionFile.h"

namespace lumo {

// The PC's identity for a rollout: the lowest physical address, as 12
// upper-case hex digits, among the adapters that are up, of type Ethernet or
// Wi-Fi (so neither loopback nor tunnel), with a 6-byte address; empty when
// there is none.
std::string RolloutMac(const std::vector<sys::NetworkAdapter>& adapters);

// The first four bytes, big-endian, of SHA-256 of "<salt>|<MAC>|<computer
// name>" (without a MAC, "<salt>|<computer name>"), modulo 100. Nothing is
// stored: a drive reset at each boot keeps the PC in its bucket, and a cloned
// image's machine GUID, shared by every PC of a café, is not used.
int RolloutBucket(const std::string& salt, const std::string& mac, const std::string& computerName);

// What this run installs.
struct UpdatePlan {
  // The version the PC should run: line 1, or the candidate for its bucket.
  std::string target;
  // The signed package line of `target`; null when there is none (the old
  // fixed address is used, with no size or digest known beforehand).
  const package::PackageOffer* package = nullptr;
  // The signed delta from the installed version to `target`, when there is
  // one and the launcher is there to patch.
  const package::DeltaOffer* delta = nullptr;
  // The rollout's one log line; empty when the lines name no candidate.
  std::string rolloutLine;
  // The installed version is the one the lines withdraw and `target` is line
  // 1 below it: the one case where a lower version is installed.
  bool replacesWithdrawn = false;
};

// Decides from the version file's line 1 (`stable`), its signed lines (none
// when absent or ignored), the PC's bucket for the candidate's salt (asked
// only when there is a candidate) and the installed launcher's version
// (`installed`, empty when the launcher is missing). A candidate that is not
// above `stable` (both read strictly, as the signed lines' versions are:
// package::VersionAbove), or has no package line, is not installed. Whether `target`
// is newer than `installed` is the caller's rule (IsLatestVersion), so a PC
// already on a paused candidate stays there; the one exception is a PC running
// exactly the version the lines withdraw, which goes back to line 1 (only to
// line 1, and only while line 1 is below it: a withdrawal replayed after line
// 1 passed it changes nothing).
UpdatePlan PlanUpdate(const std::string& stable, const std::optional<package::SignedLines>& lines,
                      const std::function<int(const std::string& salt)>& bucketOf,
                      const std::string& installed);

// "/pcbang/v/<version>/lz_launcher.zip" and "/pcbang/v/<to>/from-<from>.zip":
// addresses on the distribution host (or a café's cache) that never change.
std::string VersionedPackagePath(const std::string& version);
std::string VersionedDeltaPath(const std::string& from, const std::string& to);

}  // namespace lumo
