/*
 * Brings the uninstall entry's version and size in line with the programs on disk. The entry is
 * first matched to the install folder, and only then are the files read and the values written,
 * each independently of the other.
 */
#include "updater/UninstallEntry.h"

#include <string_view>

#include "Common/PathUtils.h"
#include "Common/VersionUtils.h"
#include "base/TextUtils.h"

namespace lumo {

namespace {

// The launcher must stay first: its version is read through index 0, while the size adds up the
// whole array.
constexpr std::string_view kPrograms[] = {"LUMOLauncher.exe", "LUMOUPdate.exe"};

std::optional<int64_t> FileSize(sys::FileSystem& files, const std::string& path) {
  // Directories are passed over, so a folder bearing a program's name counts as a missing program.
  for (const sys::DirEntry& entry : files.List(path, false))
    if (!(entry.attributes & sys::kAttrDirectory)) return entry.size;
  return std::nullopt;
}

}  // namespace

std::optional<uint32_t> ProgramsSizeKb(sys::FileSystem& files, const std::string& installFolder) {
  const std::string folder = IncludeTrailingBackslash(installFolder);
  int64_t bytes = 0;
  for (std::string_view name : kPrograms) {
    std::optional<int64_t> size = FileSize(files, folder + std::string(name));
    if (!size) return std::nullopt;
    bytes += *size;
  }
  // Adding 1023 before the division rounds up: 2048 bytes give 2, 2049 give 3.
  return static_cast<uint32_t>((bytes + 1023) / 1024);
}

void UpdateUninstallEntry(sys::Registry& registry, sys::FileSystem& files,
                          sys::FileVersionApi& versions, const std::string& installFolder,
                          const std::function<void(const std::string&)>& log) {
  try {
    std::unique_ptr<sys::RegistryKey> key = registry.OpenKey(
        sys::RegistryRoot::kCurrentUser, kUninstallKey, sys::RegistryAccess::kFull);
    if (!key) return;
    const std::optional<std::string> location = key->ReadString("InstallLocation");
    if (!location || !SameTextAscii(ExcludeTrailingBackslash(*location),
                                    ExcludeTrailingBackslash(installFolder)))
      return;
    const std::string folder = IncludeTrailingBackslash(installFolder);
    const std::string version = GetFileVersion(versions, folder + std::string(kPrograms[0]));
    // Written before the size, so a refusal of the size leaves the new version in place.
    if (!version.empty()) key->WriteString("DisplayVersion", version);
    if (const std::optional<uint32_t> size = ProgramsSizeKb(files, folder))
      key->WriteDword("EstimatedSize", *size);
  } catch (const sys::RegistryError& e) {
    log(std::string("(오류)설치 정보 갱신 실패:") + e.what());
  }
}

}  // namespace lumo
