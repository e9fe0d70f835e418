#include "updater/package/PackageVerifier.h"

#include <optional>

#include "Common/VersionUtils.h"
#include "base/TextUtils.h"
#include "updater/package/PackageSignature.h"
#include "updater/package/PeVersion.h"
#include "zip/EntryPath.h"

namespace lumo::package {
namespace {

// The end record and its signature comment: checked before anything else of
// the archive is read.
void CheckSignature(std::string_view bytes, std::string_view publicKeyHex) {
  const auto key = DecodeHexArray<kPublicKeyBytes>(publicKeyHex);
  if (!key) {
    throw PackageRefused("the update public key is not 64 hexadecimal digits");
  }
  zip::EndRecord end;
  try {
    end = zip::FindEndRecord(bytes);
  } catch (const zip::ZipError& e) {
    throw PackageRefused(e.what());
  }
  if (end.commentLength == 0) {
    throw PackageRefused("the package is not signed: it has no archive comment");
  }
  const std::string_view comment = bytes.substr(end.commentOffset);
  if (comment.substr(0, kSignaturePrefix.size()) != kSignaturePrefix) {
    throw PackageRefused("the package is not signed: its archive comment is not a signature");
  }
  if (comment.size() != kSignatureCommentLength) {
    throw PackageRefused("the package signature comment is " + std::to_string(comment.size()) +
                         " bytes instead of " + std::to_string(kSignatureCommentLength));
  }
  const auto sig = DecodeHexArray<kSignatureBytes>(comment.substr(kSignaturePrefix.size()));
  if (!sig) {
    throw PackageRefused("the package signature is not 128 hexadecimal digits");
  }
  if (!VerifyEd25519(*key, bytes.substr(0, end.commentOffset), *sig)) {
    throw PackageRefused(
        "the package signature does not match: the package was altered or signed with another key");
  }
}

// The suffix of the unpacker's own files that `path` ends in, if any.
std::string_view UnpackerSuffixOf(std::string_view path) {
  for (std::string_view suffix : {kTempSuffix, kBackupSuffix}) {
    if (path.size() >= suffix.size() &&
        SameTextAscii(path.substr(path.size() - suffix.size()), suffix)) {
      return suffix;
    }
  }
  return {};
}

}  // namespace

void CheckLauncherVersion(std::string_view exe, std::string_view announcedVersion) {
  const std::string announced(announcedVersion);
  const auto wanted = VersionNumbers(announced);
  if (!wanted) {
    throw PackageRefused("the announced version \"" + zip::Printable(announced) +
                         "\" is not four numbers a.b.c.d");
  }
  const std::string which = std::string(kLauncherExe) + " in the package";
  std::optional<std::string> version;
  try {
    version = FirstTranslationFileVersion(*ReadPeVersionBlock(exe));
  } catch (const PeVersionError& e) {
    throw PackageRefused(which + " has no readable version: " + e.what());
  }
  if (!version) {
    throw PackageRefused(which + " has no FileVersion under the first translation");
  }
  const auto found = VersionNumbers(*version);
  if (found != wanted) {
    throw PackageRefused(which + " is version \"" + zip::Printable(*version) +
                         "\", not the announced " + announced);
  }
}

VerifiedPackage VerifyPackage(std::string bytes, std::string_view publicKeyHex,
                              std::string_view announcedVersion, const PackageLimits& limits) {
  if (bytes.size() > limits.maxPackageBytes) {
    throw PackageRefused("the package is " + std::to_string(bytes.size()) +
                         " bytes, more than the limit of " +
                         std::to_string(limits.maxPackageBytes));
  }
  CheckSignature(bytes, publicKeyHex);
  return VerifiedPackage::CheckContents(std::move(bytes), limits, announcedVersion);
}

VerifiedPackage VerifiedPackage::CheckContents(std::string bytes, const PackageLimits& limits,
                                               std::string_view announcedVersion) {
  VerifiedPackage package;
  package.bytes_ = std::make_unique<const std::string>(std::move(bytes));
  try {
    package.reader_ = std::make_unique<zip::ZipReader>(*package.bytes_, limits.zip);
    package.paths_ = zip::CheckEntryPaths(package.reader_->Entries());
    for (size_t i = 0; i < package.paths_.size(); ++i) {
      const std::string_view suffix = UnpackerSuffixOf(package.paths_[i]);
      if (!suffix.empty()) {
        throw PackageRefused("entry name \"" + zip::Printable(package.Entries()[i].name) +
                             "\" ends in " + std::string(suffix) +
                             ", which unpacking uses for its temporary files");
      }
      if (SameTextAscii(package.paths_[i], kInstallRecordName)) {
        throw PackageRefused("entry name \"" + zip::Printable(package.Entries()[i].name) +
                             "\" is the install record's, which unpacking writes itself");
      }
    }
    // Only the launcher is inflated here, for its version; the unpacker
    // writes these bytes and inflates every other entry itself.
    const std::string launcherFolded = zip::FoldCase(kLauncherExe);
    for (size_t i = 0; i < package.paths_.size(); ++i) {
      const zip::Entry& entry = package.Entries()[i];
      if (!entry.IsDirectory() && zip::FoldCase(package.paths_[i]) == launcherFolded) {
        std::string& launcher = package.launcher_.emplace();
        package.launcherIndex_ = i;
        launcher.reserve(entry.uncompressedSize);
        package.reader_->Extract(entry, [&](std::string_view piece) { launcher.append(piece); });
        break;  // the names were checked not to clash: there is no other
      }
    }
    if (!announcedVersion.empty()) {
      if (!package.launcher_) {
        throw PackageRefused("the package holds no " + std::string(kLauncherExe));
      }
      CheckLauncherVersion(*package.launcher_, announcedVersion);
    }
  } catch (const zip::ZipError& e) {
    throw PackageRefused(e.what());
  }
  return package;
}

void CheckEntryData(const VerifiedPackage& package) {
  zip::ExtractScratch scratch;
  try {
    for (const zip::Entry& entry : package.Entries()) {
      package.Reader().Extract(
          entry, [](std::string_view) {}, scratch);
    }
  } catch (const zip::ZipError& e) {
    throw PackageRefused(e.what());
  }
}

std::string ReadPackageFile(sys::FileSystem& files, const std::string& path, uint64_t maxBytes) {
  const auto tooLarge = [maxBytes](uint64_t size) {
    return PackageRefused("the package is " + std::to_string(size) +
                          " bytes, more than the limit of " + std::to_string(maxBytes));
  };
  try {
    const std::unique_ptr<sys::ReadableFile> in = files.OpenForReading(path);
    const uint64_t size = in->Size();
    if (size > maxBytes) throw tooLarge(size);
    std::string bytes(static_cast<size_t>(size), '\0');
    size_t got = 0;
    while (got < bytes.size()) {
      const size_t n = in->Read(bytes.data() + got, bytes.size() - got);
      if (n == 0) throw PackageRefused("the package file ended while it was read");
      got += n;
    }
    // A file that grew while it was read is not the file that was measured.
    char more = 0;
    if (in->Read(&more, 1) != 0) throw PackageRefused("the package file grew while it was read");
    return bytes;
  } catch (const sys::FileError& e) {
    throw PackageRefused(e.what());
  }
}

}  // namespace lumo::package
