#include "updater/package/PackageTesting.h"

#include <utility>

namespace lumo::package {

VerifiedPackage VerifyUnsignedArchiveForTesting(std::string bytes, const PackageLimits& limits) {
  return VerifiedPackage::CheckLauncher(SignedArchive::CheckContents(std::move(bytes), limits));
}

VerifiedDelta VerifyUnsignedDeltaForTesting(std::string bytes, const DeltaLimits& limits) {
  return VerifiedDelta::Make(
      [&] { return SignedArchive::CheckContents(std::move(bytes), limits.archive); }, limits);
}

}  // namespace lumo::package
