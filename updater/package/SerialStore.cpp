/*
 * Keeps one decimal number in the install folder and refuses signed lines whose serial falls below
 * it. AcceptSerial runs the full sequence: it reads the stored number, checks the lines against it
 * and writes only when the number rises. A failed read refuses the lines, while a failed write is
 * swallowed.
 */
#include "updater/package/SerialStore.h"

#include <memory>
#include <string>

#include "base/Decimal.h"
#include "updater/package/Failure.h"
#include "updater/package/InstallRecord.h"

namespace lumo::package {

namespace {
// The longest text StoreSerial writes is 22 bytes: 20 digits for the largest 64-bit number plus
// the two-byte line ending.
constexpr size_t kMaxBytes = 64;
}

std::optional<uint64_t> ReadStoredSerial(OutputFolder& folder) {
  std::optional<std::string> text;
  try {
    text = folder.Read(std::string(kSerialStoreName), kMaxBytes);
  } catch (const sys::FileError& e) {
    // Held or damaged for now: without it a replayed file cannot be told
    // apart, so the lines are not used this time.
    throw Refused(FailureStep::kSignedLines,
                  std::string("the accepted serial cannot be read: ") + e.what());
  }
  if (!text) return std::nullopt;
  while (!text->empty() && (text->back() == '\n' || text->back() == '\r')) text->pop_back();
  return ParseDecimal(*text, UINT64_MAX);
}

void StoreSerial(OutputFolder& folder, uint64_t serial) {
  const std::string name(kSerialStoreName);
  std::unique_ptr<OutputFile> out = folder.Create(TempName(name));
  // The text is written and closed under the temporary name first, so the move never puts a
  // half-written number under the final name.
  out->Write(std::to_string(serial) + "\r\n");
  out->Close();
  folder.Move(TempName(name), name);
}

void CheckSerial(const SignedLines& lines, std::optional<uint64_t> stored) {
  if (!stored) return;
  if (!lines.serial) {
    throw Refused(
        FailureStep::kSignedLines,
        "the lines carry no serial=, and this PC has accepted serial " + std::to_string(*stored));
  }
  // An equal serial passes, so the same file can be accepted again: with 7 stored, 7 and 8 are
  // taken and 6 is refused.
  if (*lines.serial < *stored) {
    throw Refused(FailureStep::kSignedLines, "the lines' serial " + std::to_string(*lines.serial) +
                                                 " is below " + std::to_string(*stored) +
                                                 ", already accepted: an earlier file replayed");
  }
}

void AcceptSerial(OutputFolder& folder, const SignedLines& lines) {
  const std::optional<uint64_t> stored = ReadStoredSerial(folder);
  CheckSerial(lines, stored);
  if (!lines.serial || (stored && *lines.serial <= *stored)) return;
  try {
    StoreSerial(folder, *lines.serial);
  } catch (const sys::FileError&) {
    // StoreSerial may have failed after creating its temporary file, which is cleared here.
    folder.RemoveFile(TempName(std::string(kSerialStoreName)));
  }
}

}  // namespace lumo::package
