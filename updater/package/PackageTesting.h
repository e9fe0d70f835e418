// Entry points for tests and the fuzzing harness only: neither program links
// the library that defines them (lumo_package_testing).
#pragma once

#include <string>

#include "updater/package/Delta.h"
#include "updater/package/PackageVerifier.h"

namespace lumo::package {

// Runs every check VerifyPackage makes after the signature (archive layout,
// entry names, every entry's data) on an archive that carries no signature,
// so that generated and mutated archives reach those checks. The size limit
// of `limits` is not applied. Throws Failure (refused).
VerifiedPackage VerifyUnsignedArchiveForTesting(std::string bytes, const PackageLimits& limits);

// The same for deltas: every check VerifyDelta makes after the signature.
// Throws Failure (refused, delta).
VerifiedDelta VerifyUnsignedDeltaForTesting(std::string bytes, const DeltaLimits& limits);

}  // namespace lumo::package
