// The version resource of an executable (VERSIONINFO), read through the
// system's version API.
//
// Read() gives the whole version-information block of a file; the block then
// answers queries for its translation table and for string values. The
// portable logic that picks a translation and builds the key lives in
// Common/VersionUtils; this seam only carries the three system calls.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace lumo::sys {

// One entry of "VarFileInfo\Translation": a language and a code page.
struct VersionTranslation {
  uint16_t language = 0;  // e.g. 0x0412
  uint16_t codePage = 0;  // e.g. 0x04B0
  bool operator==(const VersionTranslation&) const = default;
};

// A version-information block read from a file; owns its buffer.
class VersionBlock {
 public:
  virtual ~VersionBlock() = default;
  // The translation table in stored order; empty when the block has none.
  virtual std::vector<VersionTranslation> Translations() const = 0;
  // A string value by its key, e.g. "StringFileInfo\\041204B0\\FileVersion",
  // exactly as stored (not trimmed); nullopt when the key is not there.
  virtual std::optional<std::string> QueryString(const std::string& key) const = 0;
};

class FileVersionApi {
 public:
  virtual ~FileVersionApi() = default;
  // The file's whole version-information block; null when the file is missing,
  // has no version resource or cannot be read. Never raises.
  virtual std::unique_ptr<VersionBlock> Read(const std::string& path) = 0;
};

}  // namespace lumo::sys
