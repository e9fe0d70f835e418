// An in-memory registry for native tests: keys by (root, path), string and DWORD
// values, keys that refuse to open and values that refuse to be written.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "sys/Registry.h"

namespace lumo::fake {

class FakeRegistry : public sys::Registry {
 public:
  using KeyId = std::pair<sys::RegistryRoot, std::string>;  // path folded to lower case
  using Values = std::map<std::string, std::string>;        // name folded -> data
  using Dwords = std::map<std::string, uint32_t>;           // name folded -> data

  std::unique_ptr<sys::RegistryKey> OpenKey(sys::RegistryRoot root, const std::string& path,
                                            sys::RegistryAccess access) override;

  // Test access (names and paths compared ignoring ASCII case).
  bool KeyExists(sys::RegistryRoot root, const std::string& path) const;
  Values* Key(sys::RegistryRoot root, const std::string& path);
  Values& AddKey(sys::RegistryRoot root, const std::string& path);
  // The key's DWORD values (REG_DWORD), apart from its string values; a value
  // of a name is in one of the two maps at most. Null when the key is missing.
  Dwords* DwordValues(sys::RegistryRoot root, const std::string& path);
  std::optional<uint32_t> Dword(sys::RegistryRoot root, const std::string& path,
                                const std::string& name);

  std::set<KeyId> refuseOpen;                 // keys that cannot be opened or created
  std::set<KeyId> refuseWrite;                // keys whose values cannot be written
  int writes = 0;                             // successful WriteString and WriteDword calls
  std::vector<sys::RegistryAccess> accesses;  // of every OpenKey, in order

  static KeyId Id(sys::RegistryRoot root, const std::string& path);
  static std::string Fold(std::string s);

 private:
  std::map<KeyId, Values> keys_;
  std::map<KeyId, Dwords> dwords_;  // beside keys_: a key exists by its entry there
};

}  // namespace lumo::fake
