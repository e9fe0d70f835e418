// The system registry: open a key, look at, write and delete its values.
//
// Paths are UTF-8, backslash-separated, relative to a root hive. The real implementation is
// platform/win32, part of the Platform; native tests use platform/fake/FakeRegistry.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace lumo::sys {

// A registry operation the system refused; the message names the key or value
// and gives the system's reason.
class RegistryError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum class RegistryRoot { kCurrentUser, kLocalMachine };

enum class RegistryAccess {
  kRead,        // an existing key, for reading only
  kRead64,      // the same in the 64-bit view of the registry, also from a 32-bit program
  kFull,        // an existing key, full access
  kFullCreate,  // full access; the key and its missing parents are created first
};

// An open key. Closing happens when the object is destroyed.
class RegistryKey {
 public:
  virtual ~RegistryKey() = default;
  virtual bool ValueExists(const std::string& name) = 0;
  // The data of a string value (REG_SZ or REG_EXPAND_SZ, unexpanded); nullopt
  // when the value is missing or of another type. "" names the default value.
  virtual std::optional<std::string> ReadString(const std::string& name) = 0;
  // Creates the value or replaces its data, as REG_SZ. Throws RegistryError.
  virtual void WriteString(const std::string& name, const std::string& data) = 0;
  // Creates the value or replaces its data, as REG_DWORD. Throws RegistryError.
  virtual void WriteDword(const std::string& name, uint32_t data) = 0;
  // Deletes the value; false when it could not be deleted (missing included).
  virtual bool DeleteValue(const std::string& name) = 0;
};

class Registry {
 public:
  virtual ~Registry() = default;
  // Opens `path` under `root`. Null when it cannot be opened (or created).
  virtual std::unique_ptr<RegistryKey> OpenKey(RegistryRoot root, const std::string& path,
                                               RegistryAccess access) = 0;
};

}  // namespace lumo::sys
