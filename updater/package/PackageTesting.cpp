/*
 * Feeds archives into the package and delta checks through SignedArchive::CheckContents, with no
 * key involved.
 */
#include "updater/package/PackageTesting.h"

#include <utility>

namespace lumo::package {

VerifiedPackage VerifyUnsignedArchiveForTesting(std::string bytes, const PackageLimits& limits) {
  return VerifiedPackage::CheckLauncher(SignedArchive::CheckContents(std::move(bytes), limits));
}

VerifiedDelta VerifyUnsignedDeltaForTesting(std::string bytes, const DeltaLimits& limits) {
  const auto check = &SignedArchive::CheckContents;  // private: taken here, by its friend
  // The lambda moves bytes away, so it can supply the archive just once.
  return VerifiedDelta::Make([&] { return check(std::move(bytes), limits.archive); }, limits);
}

}  // namespace lumo::package
