// Listing the entries of a folder that match a mask, optionally through its
// subfolders, filtered by kind of entry and by attributes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sys/Env.h"

namespace lumo {

enum TSearchFileType { fa_Directory = 0, fa_File = 1, fa_All = 2 };

// One hit.
class TSearchFileData {
 public:
  TSearchFileData(std::string aFileName, int64_t aFileSize, bool aisFolder)
      : Filename(std::move(aFileName)), FileSize(aFileSize), isFolder(aisFolder) {}

  std::string Filename;  // the searched folder with its trailing backslash + the name
  int64_t FileSize;      // as the listing reports it
  bool isFolder;
};

class TSearchFile {
 public:
  explicit TSearchFile(sys::FileSystem& files);

  // Empties the hit list, then lists StartFolder + FileMask (every attribute
  // allowed). With IncludeSubFolder the walk goes on into each subfolder, depth
  // first, after the folder's own hits; hidden and system subfolders are not
  // entered, and the mask does not apply to the subfolders entered.
  void Execute(const std::string& StartFolder, const std::string& FileMask, bool IncludeSubFolder);

  TSearchFileType SearchFileType() const { return FSearchFileType; }
  // Stores the type and the attribute mask that goes with it.
  void SetSearchFileType(TSearchFileType value);
  // Attribute bits that drop an entry; -1 (the default) drops nothing.
  int32_t ExcludeAttribute() const { return FExcludeAttribute; }
  void SetExcludeAttribute(int32_t value) { FExcludeAttribute = value; }
  int32_t FileAttribute() const { return FFileAttribute; }

  int Count() const { return static_cast<int>(FLIst.size()); }
  // The hit at a zero-based index; std::out_of_range outside the list.
  const TSearchFileData& Files(int index) const { return GetFileData(index); }

 private:
  const TSearchFileData& GetFileData(int index) const;
  void SearchFolder(const std::string& folder, const std::string& mask, bool includeSub);

  sys::FileSystem& files_;
  std::vector<std::unique_ptr<TSearchFileData>> FLIst;
  int32_t FExcludeAttribute = -1;
  TSearchFileType FSearchFileType = fa_All;
  int32_t FFileAttribute = 0x1FF;
};

}  // namespace lumo
