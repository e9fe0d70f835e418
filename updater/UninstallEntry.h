// The entry of the user's installed programs that LUMOSetup.exe writes
// (HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\LUMOZone): once a
// package is in, the list shows the installed launcher's version and the
// programs' size, as the setup wrote them for the programs it installed.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "sys/Env.h"
#include "sys/FileVersionApi.h"
#include "sys/Registry.h"

namespace lumo {

// The key of the entry, under HKEY_CURRENT_USER.
inline constexpr char kUninstallKey[] =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\LUMOZone";

// The programs' size as the entry gives it (EstimatedSize): the bytes of
// LUMOLauncher.exe and LUMOUPdate.exe in `installFolder` together, in KB
// rounded up; the setup computes the same. nullopt when either is missing.
std::optional<uint32_t> ProgramsSizeKb(sys::FileSystem& files, const std::string& installFolder);

// When the entry exists and its InstallLocation is `installFolder` (letter
// case and a trailing backslash aside), writes DisplayVersion (the FileVersion
// of the launcher there) and EstimatedSize (ProgramsSizeKb, a DWORD); a value
// that cannot be known is left as it is. Never creates the entry: an entry of
// another folder, or none, stays as it is, silently. A value the registry
// refuses is logged as "(오류)설치 정보 갱신 실패:" + the reason, and the
// caller goes on. Never raises.
void UpdateUninstallEntry(sys::Registry& registry, sys::FileSystem& files,
                          sys::FileVersionApi& versions, const std::string& installFolder,
                          const std::function<void(const std::string&)>& log);

}  // namespace lumo
