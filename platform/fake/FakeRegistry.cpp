/*
 * Keeps string values and DWORD values in two maps under the same normalized key id, and hands out
 * key objects that hold a reference to the registry plus that id. A key object looks its maps up
 * again on each call, so a change a test makes directly shows at the next read. The registry must
 * outlive the key objects it handed out.
 */
#include "fake/FakeRegistry.h"
#include "base/TextUtils.h"

#include <algorithm>
#include <cctype>

namespace lumo::fake {

namespace {

class FakeKey : public sys::RegistryKey {
 public:
  FakeKey(FakeRegistry& owner, FakeRegistry::KeyId id) : owner_(owner), id_(std::move(id)) {}

  bool ValueExists(const std::string& name) override {
    const std::string folded = FakeRegistry::Fold(name);
    return Values().count(folded) > 0 || Dwords().count(folded) > 0;
  }
  std::optional<std::string> ReadString(const std::string& name) override {
    auto it = Values().find(FakeRegistry::Fold(name));
    if (it == Values().end()) return std::nullopt;
    return it->second;
  }
  void WriteString(const std::string& name, const std::string& data) override {
    // The refusal comes before either map is touched, so the old value and the write count stay as
    // they were.
    if (owner_.refuseWrite.count(id_))
      throw sys::RegistryError("Cannot write the registry value '" + name + "': access denied");
    // Writing a string over a DWORD changes the kind: after WriteDword("Size", 5),
    // WriteString("size", "a") leaves just the string.
    Dwords().erase(FakeRegistry::Fold(name));
    Values()[FakeRegistry::Fold(name)] = data;
    ++owner_.writes;
  }
  void WriteDword(const std::string& name, uint32_t data) override {
    if (owner_.refuseWrite.count(id_))
      throw sys::RegistryError("Cannot write the registry value '" + name + "': access denied");
    Values().erase(FakeRegistry::Fold(name));
    Dwords()[FakeRegistry::Fold(name)] = data;
    ++owner_.writes;
  }
  bool DeleteValue(const std::string& name) override {
    const std::string folded = FakeRegistry::Fold(name);
    // Erases from both maps, since the name may be in either; false means neither had it.
    return (Values().erase(folded) + Dwords().erase(folded)) > 0;
  }

 private:
  FakeRegistry::Values& Values() { return owner_.AddKey(id_.first, id_.second); }
  FakeRegistry::Dwords& Dwords() {
    Values();  // the key exists once a value of either kind is there
    // Never null here, because the line above has made sure of the key's entry.
    return *owner_.DwordValues(id_.first, id_.second);
  }

  FakeRegistry& owner_;
  FakeRegistry::KeyId id_;
};

}  // namespace

std::string FakeRegistry::Fold(std::string s) { return AsciiLower(std::move(s)); }

FakeRegistry::KeyId FakeRegistry::Id(sys::RegistryRoot root, const std::string& path) {
  // "Software\App\" and "SOFTWARE\app" both become "software\app". Leading and doubled inner
  // backslashes stay and name a different key.
  std::string p = Fold(path);
  while (!p.empty() && p.back() == '\\') p.pop_back();
  return {root, p};
}

std::unique_ptr<sys::RegistryKey> FakeRegistry::OpenKey(sys::RegistryRoot root,
                                                        const std::string& path,
                                                        sys::RegistryAccess access) {
  KeyId id = Id(root, path);
  // Recorded before the checks, so refused and failed opens count too.
  accesses.push_back(access);
  if (refuseOpen.count(id)) return nullptr;
  if (!keys_.count(id)) {
    // A missing key is created for kFullCreate alone; other access modes get null.
    if (access != sys::RegistryAccess::kFullCreate) return nullptr;
    keys_[id];
  }
  return std::make_unique<FakeKey>(*this, id);
}

bool FakeRegistry::KeyExists(sys::RegistryRoot root, const std::string& path) const {
  return keys_.count(Id(root, path)) > 0;
}

FakeRegistry::Values* FakeRegistry::Key(sys::RegistryRoot root, const std::string& path) {
  auto it = keys_.find(Id(root, path));
  return it == keys_.end() ? nullptr : &it->second;
}

FakeRegistry::Values& FakeRegistry::AddKey(sys::RegistryRoot root, const std::string& path) {
  return keys_[Id(root, path)];
}

FakeRegistry::Dwords* FakeRegistry::DwordValues(sys::RegistryRoot root, const std::string& path) {
  KeyId id = Id(root, path);
  if (!keys_.count(id)) return nullptr;
  return &dwords_[id];
}

std::optional<uint32_t> FakeRegistry::Dword(sys::RegistryRoot root, const std::string& path,
                                            const std::string& name) {
  Dwords* values = DwordValues(root, path);
  if (!values) return std::nullopt;
  auto it = values->find(Fold(name));
  if (it == values->end()) return std::nullopt;
  return it->second;
}

}  // namespace lumo::fake
