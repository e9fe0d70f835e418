/*
 * Turns package bytes into a VerifiedPackage and reads those bytes from disk under a size limit.
 * SignedArchive::Verify runs first, and its archive is then handed to CheckLauncher, which finds
 * the launcher, keeps its inflated bytes and compares its version with the announced one. The data
 * of the other entries is not inflated on that path; CheckEntryData does that for a caller that
 * wants it.
 */
#include "updater/package/PackageVerifier.h"

#include <optional>

#include "Common/VersionUtils.h"
#include "updater/package/PeVersion.h"
#include "zip/EntryPath.h"

namespace lumo::package {

void CheckLauncherVersion(std::string_view exe, std::string_view announcedVersion) {
  const std::string announced(announcedVersion);
  const auto wanted = LenientVersionNumbers(announced);
  if (!wanted) {
    throw Refused(
        FailureStep::kLauncherVersion,
        "the announced version \"" + zip::Printable(announced) + "\" is not four numbers a.b.c.d");
  }
  const std::string which = std::string(kLauncherExe) + " in the package";
  std::optional<std::string> version;
  try {
    version = FirstTranslationFileVersion(*ReadPeVersionBlock(exe));
  } catch (const Failure& e) {
    // Raised again under the launcher version step, so that the failure names the check that was
    // being made.
    throw Refused(FailureStep::kLauncherVersion, which + " has no readable version: " + e.what());
  }
  if (!version) {
    throw Refused(FailureStep::kLauncherVersion,
                  which + " has no FileVersion under the first translation");
  }
  const auto found = LenientVersionNumbers(*version);
  // The parsed numbers are compared, not the text. A file version that does not parse leaves found
  // empty, which cannot equal wanted, known to be set by now, so it is refused here too.
  if (found != wanted) {
    throw Refused(
        FailureStep::kLauncherVersion,
        which + " is version \"" + zip::Printable(*version) + "\", not the announced " + announced);
  }
}

VerifiedPackage VerifyPackage(std::string bytes, std::string_view publicKeyHex,
                              std::string_view announcedVersion, const PackageLimits& limits) {
  return VerifiedPackage::CheckLauncher(
      SignedArchive::Verify(std::move(bytes), publicKeyHex, limits, "package"), announcedVersion);
}

VerifiedPackage VerifiedPackage::CheckLauncher(SignedArchive archive,
                                               std::string_view announcedVersion) {
  VerifiedPackage package(std::move(archive));
  // Only the launcher is inflated here, for its version; the unpacker
  // writes these bytes and inflates every other entry itself.
  const std::string launcherFolded = zip::FoldCase(kLauncherExe);
  // Folders are skipped and case is ignored, so a launcher entry spelled in another case is still
  // found.
  for (size_t i = 0; i < package.Paths().size(); ++i) {
    if (!package.Entries()[i].IsDirectory() &&
        zip::FoldCase(package.Paths()[i]) == launcherFolded) {
      package.launcher_ = package.archive_.Contents(i);
      package.launcherIndex_ = i;
      break;  // the names were checked not to clash: there is no other
    }
  }
  // With no announced version, a package without the launcher passes and launcher_ stays unset.
  if (!announcedVersion.empty()) {
    if (!package.launcher_) {
      throw Refused(FailureStep::kArchive, "the package holds no " + std::string(kLauncherExe));
    }
    CheckLauncherVersion(*package.launcher_, announcedVersion);
  }
  return package;
}

// Inflates every entry into a sink that drops the bytes: the point is the size and CRC-32 check
// that Extract makes on the way. One scratch buffer serves all entries.
void CheckEntryData(const VerifiedPackage& package) {
  zip::ExtractScratch scratch;
  try {
    for (const zip::Entry& entry : package.Entries()) {
      package.Reader().Extract(
          entry, [](std::string_view) {}, scratch);
    }
  } catch (const zip::ZipError& e) {
    throw Refused(FailureStep::kArchive, e.what());
  }
}

std::string ReadPackageFile(sys::FileSystem& files, const std::string& path, uint64_t maxBytes) {
  const auto tooLarge = [maxBytes](uint64_t size) {
    return Refused(FailureStep::kArchive, "the package is " + std::to_string(size) +
                                              " bytes, more than the limit of " +
                                              std::to_string(maxBytes));
  };
  try {
    const std::unique_ptr<sys::ReadableFile> in = files.OpenForReading(path);
    const uint64_t size = in->Size();
    // Checked before the cast and the read, so the limit bounds the memory taken. A file of
    // exactly maxBytes is accepted.
    if (size > maxBytes) throw tooLarge(size);
    std::string bytes = in->ReadUpTo(static_cast<size_t>(size));
    if (bytes.size() < size)
      throw Failure(FailureKind::kFile, FailureStep::kArchive,
                    "the package file ended while it was read");
    // A file that grew while it was read is not the file that was measured.
    char more = 0;
    // All the measured bytes are in, so this read must return 0 at the end of the file; a single
    // further byte shows that it grew.
    if (in->Read(&more, 1) != 0)
      throw Failure(FailureKind::kFile, FailureStep::kArchive,
                    "the package file grew while it was read");
    return bytes;
  } catch (const sys::FileError& e) {
    // Errors from opening, measuring or reading become a file failure, distinct from the refusal
    // that a too large package gets.
    throw Failure(FailureKind::kFile, FailureStep::kArchive, e.what());
  }
}

}  // namespace lumo::package
