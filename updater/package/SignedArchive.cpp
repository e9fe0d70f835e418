/*
 * Turns raw bytes into an archive whose signature, layout and entry names have been checked, or
 * throws a refusal. Verify tests the size and the signature first, then hands the bytes to
 * CheckContents, which builds the ZIP reader and passes the entry names through CheckInstallPaths.
 * Contents later inflates single entries through that same reader. ZIP errors are rethrown as
 * refusals of the archive step.
 */
#include "updater/package/SignedArchive.h"

#include <algorithm>

#include "base/TextUtils.h"
#include "updater/package/Ed25519.h"
#include "updater/package/InstallRecord.h"
#include "updater/package/PackageSignature.h"
#include "updater/package/SerialStore.h"
#include "zip/EntryPath.h"

namespace lumo::package {
namespace {

// The end record and its signature comment: checked before anything else of
// the archive is read.
void CheckSignature(std::string_view bytes, std::string_view publicKeyHex,
                    const std::string& what) {
  const auto key = DecodeHexArray<kPublicKeyBytes>(publicKeyHex);
  if (!key) {
    throw Refused(FailureStep::kArchive, "the update public key is not 64 hexadecimal digits");
  }
  zip::EndRecord end;
  try {
    end = zip::FindEndRecord(bytes);
  } catch (const zip::ZipError& e) {
    throw Refused(FailureStep::kArchive, e.what());
  }
  if (end.commentLength == 0) {
    throw Refused(FailureStep::kArchive,
                  "the " + what + " is not signed: it has no archive comment");
  }
  // This view runs to the end of the bytes, so the exact length test below also refuses anything
  // appended after the signature.
  const std::string_view comment = bytes.substr(end.commentOffset);
  if (comment.substr(0, kSignaturePrefix.size()) != kSignaturePrefix) {
    throw Refused(FailureStep::kArchive,
                  "the " + what + " is not signed: its archive comment is not a signature");
  }
  if (comment.size() != kSignatureCommentLength) {
    throw Refused(FailureStep::kArchive, "the " + what + " signature comment is " +
                                             std::to_string(comment.size()) + " bytes instead of " +
                                             std::to_string(kSignatureCommentLength));
  }
  const auto sig = DecodeHexArray<kSignatureBytes>(comment.substr(kSignaturePrefix.size()));
  if (!sig) {
    throw Refused(FailureStep::kArchive,
                  "the " + what + " signature is not 128 hexadecimal digits");
  }
  // The signed range ends where the comment begins, so it includes the end record's comment length
  // field. That field must already hold its final value when an archive is signed.
  if (!VerifyEd25519(*key, bytes.substr(0, end.commentOffset), *sig)) {
    throw Refused(FailureStep::kArchive, "the " + what + " signature does not match: the " + what +
                                             " was altered or signed with another key");
  }
}

// The suffix of the unpacker's own files that `path` ends in, if any.
std::string_view UnpackerSuffixOf(std::string_view path) {
  for (std::string_view suffix : {kTempSuffix, kBackupSuffix}) {
    // The length test has to come first: for a path shorter than the suffix the unsigned
    // subtraction would wrap and substr would throw.
    if (path.size() >= suffix.size() &&
        SameTextAscii(path.substr(path.size() - suffix.size()), suffix)) {
      return suffix;
    }
  }
  return {};
}

}  // namespace

std::vector<std::string> CheckInstallPaths(const std::vector<std::string_view>& names) {
  std::vector<std::string> paths;
  try {
    paths = zip::CheckEntryPaths(names);
  } catch (const zip::ZipError& e) {
    throw Refused(FailureStep::kArchive, e.what());
  }
  // Relies on one path per name in the same order. The rules are applied to the checked path,
  // while the messages quote the name as the archive gave it.
  for (size_t i = 0; i < paths.size(); ++i) {
    const std::string_view suffix = UnpackerSuffixOf(paths[i]);
    if (!suffix.empty()) {
      throw Refused(FailureStep::kArchive, "entry name \"" + zip::Printable(names[i]) +
                                               "\" ends in " + std::string(suffix) +
                                               ", which unpacking uses for its temporary files");
    }
    if (SameTextAscii(paths[i], kInstallRecordName) ||
        SameTextAscii(paths[i], kFinishedRecordName)) {
      throw Refused(FailureStep::kArchive,
                    "entry name \"" + zip::Printable(names[i]) +
                        "\" is the install record's, which unpacking writes itself");
    }
    // The whole path is compared, so only the top-level name is reserved: LUMOSerial.dat is
    // refused here, data/LUMOSerial.dat is not.
    if (SameTextAscii(paths[i], kSerialStoreName)) {
      throw Refused(FailureStep::kArchive,
                    "entry name \"" + zip::Printable(names[i]) +
                        "\" is the accepted serial's, which the updater writes itself");
    }
  }
  return paths;
}

SignedArchive SignedArchive::Verify(std::string bytes, std::string_view publicKeyHex,
                                    const PackageLimits& limits, std::string_view what) {
  const std::string noun(what);
  if (bytes.size() > limits.maxPackageBytes) {
    throw Refused(FailureStep::kArchive, "the " + noun + " is " + std::to_string(bytes.size()) +
                                             " bytes, more than the limit of " +
                                             std::to_string(limits.maxPackageBytes));
  }
  // The signature check only borrows the bytes, so it must finish before they are moved into
  // CheckContents.
  CheckSignature(bytes, publicKeyHex, noun);
  return CheckContents(std::move(bytes), limits);
}

SignedArchive SignedArchive::CheckContents(std::string bytes, const PackageLimits& limits) {
  SignedArchive archive;
  // The bytes need their lasting address before the reader is built on them. Moving the archive
  // then moves just the pointer, whereas a plain string member could relocate short contents and
  // leave the reader dangling.
  archive.bytes_ = std::make_unique<const std::string>(std::move(bytes));
  try {
    archive.reader_ = std::make_unique<zip::ZipReader>(*archive.bytes_, limits.zip);
  } catch (const zip::ZipError& e) {
    throw Refused(FailureStep::kArchive, e.what());
  }
  std::vector<std::string_view> names;
  names.reserve(archive.Entries().size());
  for (const zip::Entry& entry : archive.Entries()) names.push_back(entry.name);
  archive.paths_ = CheckInstallPaths(names);
  return archive;
}

std::string SignedArchive::Contents(size_t index) const {
  // An index past the last entry throws std::out_of_range, which the handler below does not turn
  // into a refusal.
  const zip::Entry& entry = Entries().at(index);
  std::string contents;
  contents.reserve(entry.uncompressedSize);
  try {
    // Pieces are appended as they are inflated. A failure midway discards the partial string, so a
    // caller gets the whole entry or none of it.
    reader_->Extract(entry, [&](std::string_view piece) { contents.append(piece); });
  } catch (const zip::ZipError& e) {
    throw Refused(FailureStep::kArchive, e.what());
  }
  return contents;
}

}  // namespace lumo::package
