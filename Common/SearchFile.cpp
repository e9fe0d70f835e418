/*
 * Collects the entries of a folder that match a mask into a list read by index. Execute empties
 * the list and starts SearchFolder, which adds the folder's own hits and then calls itself for
 * each subfolder. The type and exclusion filters are read during the walk, so they must be set
 * before Execute.
 */
#include "Common/SearchFile.h"

#include <stdexcept>

#include "Common/PathUtils.h"

namespace lumo {

namespace {
bool IsDots(const std::string& name) { return name == "." || name == ".."; }
}  // namespace

TSearchFile::TSearchFile(sys::FileSystem& files) : files_(files) {}

void TSearchFile::SetSearchFileType(TSearchFileType value) {
  FSearchFileType = value;
  FFileAttribute = value == fa_Directory ? int32_t{sys::kAttrDirectory} : 0x1FF;
}

const TSearchFileData& TSearchFile::GetFileData(int index) const {
  if (index < 0 || index >= Count())
    throw std::out_of_range("List index out of bounds (" + std::to_string(index) + ")");
  return *FLIst[static_cast<size_t>(index)];
}

void TSearchFile::Execute(const std::string& StartFolder, const std::string& FileMask,
                          bool IncludeSubFolder) {
  // Destroys the earlier hits, so references obtained from Files() end here.
  FLIst.clear();
  SearchFolder(StartFolder, FileMask, IncludeSubFolder);
}

void TSearchFile::SearchFolder(const std::string& folder, const std::string& mask,
                               bool includeSub) {
  const std::string base = IncludeTrailingBackslash(folder);

  for (const sys::DirEntry& e : files_.List(base + mask, false)) {
    if (IsDots(e.name)) continue;
    const bool isDir = (e.attributes & sys::kAttrDirectory) != 0;
    if (FSearchFileType == fa_Directory && !isDir) continue;
    if (FSearchFileType == fa_File && isDir) continue;
    // -1 has every bit set and would drop any entry with an attribute, so it is tested first as
    // "no filter".
    if (FExcludeAttribute != -1 && (static_cast<uint32_t>(FExcludeAttribute) & e.attributes) != 0)
      continue;
    FLIst.push_back(std::make_unique<TSearchFileData>(base + e.name, e.size, isDir));
  }

  if (!includeSub) return;
  // Every folder; the folder-only listing leaves out hidden and system
  // folders, so they are not entered.
  for (const sys::DirEntry& e : files_.List(base + "*.*", true)) {
    // Entering "." or ".." would walk the same folder or its parent again without end.
    if (!(e.attributes & sys::kAttrDirectory) || IsDots(e.name)) continue;
    SearchFolder(base + e.name, mask, true);
  }
}

}  // namespace lumo
