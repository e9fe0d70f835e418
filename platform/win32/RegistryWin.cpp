// The registry on Win32 (advapi32).
#include <windows.h>

#include "sys/Registry.h"
#include "win32/Handle.h"
#include "win32/Services.h"
#include "win32/Text.h"

namespace lumo::sys {

namespace {

using win32::Narrow;
using win32::Widen;

// The number is appended in any case, so a code without a system text still shows as, say, " (5)".
std::string SystemText(LSTATUS code) {
  return win32::ErrorText(static_cast<DWORD>(code)) + " (" + std::to_string(code) + ")";
}

// Owns the open key; the path serves only to name the place in error messages.
class WinRegistryKey : public RegistryKey {
 public:
  WinRegistryKey(win32::KeyHandle key, std::string path)
      : key_(std::move(key)), path_(std::move(path)) {}

  bool ValueExists(const std::string& name) override {
    // With no buffer or size passed, only the value's presence is asked, whatever its type.
    return RegQueryValueExW(key_.get(), Widen(name).c_str(), nullptr, nullptr, nullptr, nullptr) ==
           ERROR_SUCCESS;
  }

  // Nullopt stands for a value that is missing, unreadable or not text. REG_EXPAND_SZ text is
  // returned with its %NAME% parts unexpanded.
  std::optional<std::string> ReadString(const std::string& name) override {
    std::wstring wname = Widen(name);
    DWORD type = 0, size = 0;
    // The first call gets only the type and the size in bytes; the second fetches the data.
    if (RegQueryValueExW(key_.get(), wname.c_str(), nullptr, &type, nullptr, &size) !=
            ERROR_SUCCESS ||
        (type != REG_SZ && type != REG_EXPAND_SZ))
      return std::nullopt;
    // One unit more than asked for, which also covers an odd byte count. "abc" stored with its
    // terminator takes 8 bytes, so 5 units are made; the second call sets size back to 8, leaving
    // 4, and the loop below drops the terminator.
    std::wstring data(size / sizeof(wchar_t) + 1, L'\0');
    size = static_cast<DWORD>(data.size() * sizeof(wchar_t));
    if (RegQueryValueExW(key_.get(), wname.c_str(), nullptr, &type,
                         reinterpret_cast<BYTE*>(data.data()), &size) != ERROR_SUCCESS)
      return std::nullopt;
    data.resize(size / sizeof(wchar_t));
    while (!data.empty() && data.back() == L'\0') data.pop_back();
    return Narrow(data);
  }

  void WriteString(const std::string& name, const std::string& data) override {
    std::wstring w = Widen(data);
    // The size is in bytes and includes the terminator, as REG_SZ requires: "abc" is written as 8
    // bytes.
    LSTATUS rc = RegSetValueExW(key_.get(), Widen(name).c_str(), 0, REG_SZ,
                                reinterpret_cast<const BYTE*>(w.c_str()),
                                static_cast<DWORD>((w.size() + 1) * sizeof(wchar_t)));
    if (rc != ERROR_SUCCESS)
      throw RegistryError("Cannot write the registry value '" + name + "' under " + path_ + ": " +
                          SystemText(rc));
  }

  void WriteDword(const std::string& name, uint32_t data) override {
    const DWORD value = data;
    LSTATUS rc = RegSetValueExW(key_.get(), Widen(name).c_str(), 0, REG_DWORD,
                                reinterpret_cast<const BYTE*>(&value), sizeof value);
    if (rc != ERROR_SUCCESS)
      throw RegistryError("Cannot write the registry value '" + name + "' under " + path_ + ": " +
                          SystemText(rc));
  }

  // False covers a value that was not there as well as one that could not be deleted.
  bool DeleteValue(const std::string& name) override {
    return RegDeleteValueW(key_.get(), Widen(name).c_str()) == ERROR_SUCCESS;
  }

 private:
  win32::KeyHandle key_;
  std::string path_;
};

class WinRegistry : public Registry {
 public:
  // Returns null, without a reason, when the key cannot be opened. Only kFullCreate makes a
  // missing key; the other modes need it to exist.
  std::unique_ptr<RegistryKey> OpenKey(RegistryRoot root, const std::string& path,
                                       RegistryAccess access) override {
    HKEY hive = root == RegistryRoot::kCurrentUser ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
    HKEY key = nullptr;
    LSTATUS rc;
    if (access == RegistryAccess::kFullCreate) {
      rc = RegCreateKeyExW(hive, Widen(path).c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                           KEY_ALL_ACCESS, nullptr, &key, nullptr);
    } else {
      // kRead64 reads the 64-bit view even from a 32-bit program, which would otherwise be
      // redirected for some keys. Whatever is neither read mode asks for full access, which
      // HKEY_LOCAL_MACHINE usually grants only to an elevated program.
      const REGSAM sam = access == RegistryAccess::kRead     ? KEY_READ
                         : access == RegistryAccess::kRead64 ? KEY_READ | KEY_WOW64_64KEY
                                                             : KEY_ALL_ACCESS;
      rc = RegOpenKeyExW(hive, Widen(path).c_str(), 0, sam, &key);
    }
    win32::KeyHandle owned(key);  // owned before anything below can throw
    if (rc != ERROR_SUCCESS) return nullptr;
    return std::make_unique<WinRegistryKey>(std::move(owned), path);
  }
};

}  // namespace

}  // namespace lumo::sys

namespace lumo::win32 {

std::unique_ptr<sys::Registry> CreateRegistry() { return std::make_unique<sys::WinRegistry>(); }

}  // namespace lumo::win32
