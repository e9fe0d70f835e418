/*
 * Decides which version this PC should install and which signed files can bring it there. The PC's
 * adapters and computer name are reduced to a bucket, the bucket is held against the candidate's
 * percentage, and the chosen target then selects the package and delta. The plan's package and
 * delta are pointers obtained from `lines`, so the lines must outlive the plan.
 */
#include "updater/Rollout.h"

#include <algorithm>
#include <cstdio>

#include "Common/Format.h"
#include "updater/package/DottedVersion.h"
#include "updater/package/Sha256.h"

namespace lumo {

namespace {

constexpr size_t kMacBytes = 6;

}  // namespace

std::string RolloutMac(const std::vector<sys::NetworkAdapter>& adapters) {
  std::string lowest;
  for (const sys::NetworkAdapter& adapter : adapters) {
    if (!adapter.up || adapter.address.size() != kMacBytes) continue;
    if (adapter.type != sys::kAdapterEthernet && adapter.type != sys::kAdapterWifi) continue;
    std::string hex;
    for (uint8_t byte : adapter.address) {
      char two[3];
      std::snprintf(two, sizeof two, "%02X", unsigned{byte});
      hex += two;
    }
    // Every address has the same length and letter case, so text order equals byte order, and the
    // result does not depend on the order in which the adapters are listed.
    if (lowest.empty() || hex < lowest) lowest = hex;
  }
  return lowest;
}

int RolloutBucket(const std::string& salt, const std::string& mac,
                  const std::string& computerName) {
  const std::string input =
      mac.empty() ? salt + "|" + computerName : salt + "|" + mac + "|" + computerName;
  const package::Sha256Digest digest = package::Sha256(input);
  // Each byte is widened before its shift, as a shift of a promoted int by 24 could reach the sign
  // bit. Bytes 00 00 01 2C give 300, hence bucket 0.
  const uint32_t first = uint32_t{digest[0]} << 24 | uint32_t{digest[1]} << 16 |
                         uint32_t{digest[2]} << 8 | uint32_t{digest[3]};
  return static_cast<int>(first % 100);
}

UpdatePlan PlanUpdate(const std::string& stable, const std::optional<package::SignedLines>& lines,
                      const std::function<int(const std::string& salt)>& bucketOf,
                      const std::string& installed) {
  UpdatePlan plan;
  plan.target = stable;
  if (lines && lines->candidate) {
    const package::Candidate& candidate = *lines->candidate;
    const int bucket = bucketOf(candidate.salt);
    std::string decision;
    // The candidate was read as a strict version; line 1 must be one too to
    // be passed by it.
    if (!package::VersionAbove(candidate.version, stable)) {
      decision = "후보가 안정 버전보다 높지 않아 안정 버전";
    } else if (bucket >= candidate.percent) {
      // Buckets run from 0 to 99: at 10 percent, bucket 9 passes this test and bucket 10 stays on
      // stable; 0 percent admits no PC and 100 admits all.
      decision = "안정 버전";
    } else if (!lines->PackageOf(candidate.version)) {
      decision = "후보의 패키지 정보가 없어 안정 버전";
    } else {
      plan.target = candidate.version;
      decision = "후보 버전";
    }
    // A line that cannot be formatted becomes empty; the target chosen above stands either way.
    plan.rolloutLine = Format("(정보)단계적 배포: 버킷=%d 후보=%s 비율=%d%% 결정=%s %s", bucket,
                              candidate.version, candidate.percent, decision, plan.target)
                           .value_or("");
  }
  // Lines that reach the plan were signed and not older than any accepted
  // before (the serial is checked while they are read).
  plan.replacesWithdrawn = lines && lines->withdrawn && !installed.empty() &&
                           installed == *lines->withdrawn && plan.target == stable &&
                           package::VersionAbove(installed, stable);
  // Looked up only once the target is final, so the stable version gets its signed package too,
  // when the lines name one.
  if (lines) plan.package = lines->PackageOf(plan.target);
  // A missing launcher is put back whole: there is nothing to patch.
  if (plan.package && !installed.empty()) plan.delta = plan.package->DeltaFrom(installed);
  return plan;
}

std::string VersionedPackagePath(const std::string& version) {
  return "/pcbang/v/" + version + "/lz_launcher.zip";
}

std::string VersionedDeltaPath(const std::string& from, const std::string& to) {
  return "/pcbang/v/" + to + "/from-" + from + ".zip";
}

}  // namespace lumo
