#include "updater/package/SerialStore.h"

#include <memory>
#include <string>

#include "updater/package/DottedVersion.h"
#include "updater/package/InstallRecord.h"

namespace lumo::package {

namespace {
constexpr size_t kMaxBytes = 64;
}

std::optional<uint64_t> ReadStoredSerial(zip::OutputFolder& folder) {
  std::optional<std::string> text = folder.Read(std::string(kSerialStoreName), kMaxBytes);
  if (!text) return std::nullopt;
  while (!text->empty() && (text->back() == '\n' || text->back() == '\r')) text->pop_back();
  return ParseDecimal(*text, UINT64_MAX);
}

void StoreSerial(zip::OutputFolder& folder, uint64_t serial) {
  const std::string name(kSerialStoreName);
  std::unique_ptr<zip::OutputFile> out = folder.Create(TempName(name));
  out->Write(std::to_string(serial) + "\r\n");
  out->Close();
  folder.Move(TempName(name), name);
}

void CheckSerial(const SignedLines& lines, std::optional<uint64_t> stored) {
  if (!stored) return;
  if (!lines.serial) {
    throw SignedLinesIgnored("the lines carry no serial=, and this PC has accepted serial " +
                             std::to_string(*stored));
  }
  if (*lines.serial < *stored) {
    throw SignedLinesIgnored("the lines' serial " + std::to_string(*lines.serial) + " is below " +
                             std::to_string(*stored) +
                             ", already accepted: an earlier file replayed");
  }
}

void AcceptSerial(zip::OutputFolder& folder, const SignedLines& lines) {
  const std::optional<uint64_t> stored = ReadStoredSerial(folder);
  CheckSerial(lines, stored);
  if (!lines.serial || (stored && *lines.serial <= *stored)) return;
  try {
    StoreSerial(folder, *lines.serial);
  } catch (const std::exception&) {
    folder.RemoveFile(TempName(std::string(kSerialStoreName)));
  }
}

}  // namespace lumo::package
