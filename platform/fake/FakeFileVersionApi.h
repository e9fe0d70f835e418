// Version resources for native tests: files are entries in a map, each with
// its translation table and its string values by full key.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "sys/FileVersionApi.h"

namespace lumo::fake {

class FakeFileVersionApi : public sys::FileVersionApi {
 public:
  struct File {
    std::vector<sys::VersionTranslation> translations;
    std::map<std::string, std::string>
        strings;  // key -> value, e.g. "StringFileInfo\\041204B0\\FileVersion"
  };

  std::unique_ptr<sys::VersionBlock> Read(const std::string& path) override;

  // A file whose resource holds one translation (0x0412, 0x04B0) and that FileVersion.
  File& AddFile(const std::string& path, const std::string& fileVersion);

  // Path (case-insensitive) -> resource. A path not listed has no version resource.
  std::map<std::string, File> files;
  std::vector<std::string> reads;    // every path asked for, in order
  std::vector<std::string> queries;  // every string key asked for, in order
};

}  // namespace lumo::fake
