// The version resource of an executable inside a package: the input read as
// a whole PE file and, on its own, as a version-information block.
#include <memory>
#include <string>

#include "Common/VersionUtils.h"
#include "FuzzTarget.h"
#include "updater/package/PeVersion.h"

namespace {

void Query(const lumo::sys::VersionBlock& block) {
  for (const auto& translation : block.Translations()) (void)translation;
  if (const auto version = lumo::FirstTranslationFileVersion(block))
    (void)lumo::LenientVersionNumbers(*version);
  (void)block.QueryString("StringFileInfo\\041204B0\\FileVersion");
  (void)block.QueryString("VarFileInfo\\Translation");
  (void)block.QueryString("");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace lumo;
  const std::string_view input = fuzz::AsText(data, size);
  try {
    Query(*package::ReadPeVersionBlock(input));
  } catch (const package::Failure& e) {
    if (e.Kind() != package::FailureKind::kRefused ||
        e.Step() != package::FailureStep::kLauncherVersion)
      throw;
  }
  try {
    Query(*package::ParseVersionBlock(input));
  } catch (const package::Failure& e) {
    if (e.Kind() != package::FailureKind::kRefused ||
        e.Step() != package::FailureStep::kLauncherVersion)
      throw;
  }
  return 0;
}
