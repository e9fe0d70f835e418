// The running executable's resources through FindResource / LoadResource.
#include <windows.h>

#include <string>

#include "base/Decimal.h"
#include "sys/Resources.h"
#include "win32/Services.h"
#include "win32/Text.h"

namespace lumo::sys {

namespace {

// A name or type for the resource functions: "#123" is the number 123, any
// other text a name (the system compares names without regard to case).
class ResourceId {
 public:
  explicit ResourceId(std::string_view text) {
    if (text.size() > 1 && text[0] == '#') {
      const std::optional<uint64_t> value =
          ParseDecimal(text.substr(1), 0xFFFF, LeadingZeros::kAllowed);
      if (value && *value > 0) {
        number_ = static_cast<WORD>(*value);
        return;
      }
    }
    name_ = win32::Widen(text);
  }
  LPCWSTR get() const { return number_ ? MAKEINTRESOURCEW(number_) : name_.c_str(); }

 private:
  WORD number_ = 0;
  std::wstring name_;
};

class WinResources : public Resources {
 public:
  std::optional<std::span<const uint8_t>> Find(std::string_view name,
                                               std::string_view type) override {
    HMODULE module = GetModuleHandleW(nullptr);
    ResourceId n(name), t(type);
    HRSRC info = FindResourceW(module, n.get(), t.get());
    if (!info) return std::nullopt;
    // Resource memory of a loaded module needs no release; it lives as long as the module.
    HGLOBAL loaded = LoadResource(module, info);
    if (!loaded) return std::nullopt;
    const void* data = LockResource(loaded);
    DWORD size = SizeofResource(module, info);
    if (!data && size > 0) return std::nullopt;
    return std::span<const uint8_t>(static_cast<const uint8_t*>(data), size);
  }
};

}  // namespace

}  // namespace lumo::sys

namespace lumo::win32 {

std::unique_ptr<sys::Resources> CreateModuleResources() {
  return std::make_unique<sys::WinResources>();
}

}  // namespace lumo::win32
