// Update deltas: the index read on its own; then the whole delta checked with
// the signature (the seeds are signed) and without it, and applied to the
// install folder the seeds start from (tests/fixtures/delta/old), which
// decodes every patch the index lists against the installed file it names.
#include <string>
#include <string_view>
#include <vector>

#include "FuzzTarget.h"
#include "TestFiles.h"
#include "tools/pack/DeltaMaker.h"
#include "updater/package/Delta.h"
#include "updater/package/PackageTesting.h"

namespace {

using namespace lumo;

// The sandbox publisher's key (tests/fixtures/keys), which signed the seeds.
constexpr std::string_view kPublicKey =
    "8c275785fa9523134bdbc963ce2e0883baebf72b0ba79ff330fd4d1e1b716ebd";

const pack::FileTree& Installed() {
  static const pack::FileTree files =
      pack::ReadFileTree(testing::FixturePath("delta/old").string());
  return files;
}

package::DeltaLimits Limits() {
  package::DeltaLimits limits;
  limits.archive.zip.maxEntries = 1000;
  limits.archive.zip.maxTotalUncompressed = fuzz::kMaxUnpackedBytes;
  limits.maxFileBytes = uint64_t{1} << 20;
  limits.maxIndexBytes = uint64_t{1} << 20;
  limits.maxNewBytes = fuzz::kMaxUnpackedBytes / 4;
  return limits;
}

// What applying gives is exactly the patched files of the index, in its
// order, each of the size and digest the index names.
void Apply(const package::VerifiedDelta& delta) {
  std::vector<package::InstallFile> made;
  try {
    made = package::ApplyDelta(delta, [](const std::string& path) -> std::optional<std::string> {
      const auto file = Installed().find(path);
      if (file == Installed().end()) return std::nullopt;
      return file->second;
    });
  } catch (const package::Failure& e) {
    if (e.Kind() != package::FailureKind::kRefused || e.Step() != package::FailureStep::kDelta)
      throw;
    return;
  }
  size_t next = 0;
  for (const package::DeltaFile& file : delta.Index().files) {
    if (!file.Patched()) continue;
    fuzz::Require(next < made.size() && made[next].path == file.path, "a patched file is missing");
    fuzz::Require(made[next].contents.size() == file.size, "a file of another size than listed");
    fuzz::Require(package::Sha256(made[next].contents) == file.after,
                  "a file of another digest than listed");
    ++next;
  }
  fuzz::Require(next == made.size(), "a file the index does not patch");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const package::DeltaLimits limits = Limits();
  const std::string bytes(fuzz::AsText(data, size));
  try {
    const package::DeltaIndex index = package::DeltaIndex::Parse(bytes, limits);
    fuzz::Require(package::DeltaIndex::Parse(index.Format(), limits).Format() == index.Format(),
                  "an index does not read back as written");
  } catch (const package::Failure& e) {
    if (e.Kind() != package::FailureKind::kRefused || e.Step() != package::FailureStep::kDelta)
      throw;
  }
  try {
    Apply(package::VerifyDelta(bytes, kPublicKey, limits));
  } catch (const package::Failure& e) {
    if (e.Kind() != package::FailureKind::kRefused || e.Step() != package::FailureStep::kDelta)
      throw;
  }
  try {
    Apply(package::VerifyUnsignedDeltaForTesting(bytes, limits));
  } catch (const package::Failure& e) {
    if (e.Kind() != package::FailureKind::kRefused || e.Step() != package::FailureStep::kDelta)
      throw;
  }
  return 0;
}
