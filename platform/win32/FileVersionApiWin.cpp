// The version API on Win32: GetFileVersionInfoSizeW, GetFileVersionInfoW and
// VerQueryValueW over a buffer that the block owns.
#include <windows.h>

#include "sys/FileVersionApi.h"
#include "win32/Services.h"
#include "win32/Text.h"

namespace lumo::sys {

namespace {

// Holds the raw version resource and answers queries from it. The system returns pointers into
// this buffer, so both methods copy their results out before returning.
class WinVersionBlock : public VersionBlock {
 public:
  explicit WinVersionBlock(std::vector<BYTE> data) : data_(std::move(data)) {}

  std::vector<VersionTranslation> Translations() const override {
    std::vector<VersionTranslation> out;
    void* value = nullptr;
    UINT length = 0;
    if (!VerQueryValueW(Data(), L"\\VarFileInfo\\Translation", &value, &length) || !value)
      return out;
    const auto* words = static_cast<const WORD*>(value);
    // `length` is in bytes and each entry is two words, language then code page: 8 bytes give the
    // pairs at 0 and 2, while 6 bytes give one pair and the odd word is dropped.
    for (UINT i = 0; i + 1 < length / sizeof(WORD); i += 2) out.push_back({words[i], words[i + 1]});
    return out;
  }

  std::optional<std::string> QueryString(const std::string& key) const override {
    std::wstring subBlock = win32::Widen(key);
    // Lets callers leave out the leading backslash that the query path starts with.
    if (subBlock.empty() || subBlock.front() != L'\\') subBlock.insert(subBlock.begin(), L'\\');
    void* value = nullptr;
    UINT length = 0;  // in characters, the terminator included when there is one
    if (!VerQueryValueW(Data(), subBlock.c_str(), &value, &length)) return std::nullopt;
    // The key exists but has no text: an empty string, distinct from nullopt for a key that was
    // not found.
    if (!value || length == 0) return std::string();
    std::wstring_view text(static_cast<const wchar_t*>(value), length);
    // Cuts at the first terminator, which would otherwise become part of the returned string.
    if (size_t nul = text.find(L'\0'); nul != std::wstring_view::npos) text = text.substr(0, nul);
    return win32::Narrow(text);
  }

 private:
  // VerQueryValueW takes a non-const block but does not change it.
  void* Data() const { return const_cast<BYTE*>(data_.data()); }

  std::vector<BYTE> data_;
};

class WinFileVersionApi : public FileVersionApi {
 public:
  std::unique_ptr<VersionBlock> Read(const std::string& path) override {
    std::wstring wide = win32::Widen(path);
    DWORD ignored = 0;
    DWORD size = GetFileVersionInfoSizeW(wide.c_str(), &ignored);
    // Null covers a file that cannot be read as well as one without version information.
    if (size == 0) return nullptr;
    std::vector<BYTE> data(size);
    if (!GetFileVersionInfoW(wide.c_str(), 0, size, data.data())) return nullptr;
    // Moved, not copied: the block becomes the buffer's owner.
    return std::make_unique<WinVersionBlock>(std::move(data));
  }
};

}  // namespace

}  // namespace lumo::sys

namespace lumo::win32 {

std::unique_ptr<sys::FileVersionApi> CreateFileVersionApi() {
  return std::make_unique<sys::WinFileVersionApi>();
}

}  // namespace lumo::win32
