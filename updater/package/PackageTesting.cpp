#include "updater/package/PackageTesting.h"

#include <utility>

namespace lumo::package {

VerifiedPackage VerifyUnsignedArchiveForTesting(std::string bytes, const PackageLimits& limits) {
  return VerifiedPackage::CheckContents(std::move(bytes), limits);
}

}  // namespace lumo::package
