// The per-user auto-start entry of the updater.
//
// A string value named PRODUCTNAME under the current user's Run key. Its data
// is the running program's full path in double quotes, so that a path with
// blanks can never be read as another program followed by arguments; when the
// program's first argument is "debug" (any letter case) the data goes on with
// " debug", so a program registered in debug mode starts in it again.
#pragma once

#include <string>
#include <vector>

#include "sys/Env.h"
#include "sys/Registry.h"

namespace lumo {

class TRegisterAutoRun {
 public:
  TRegisterAutoRun(sys::Env& env, sys::Registry& registry) : env_(env), registry_(registry) {}

  const std::string& PRODUCTNAME() const { return FProductName; }
  void SetPRODUCTNAME(const std::string& name) { FProductName = name; }

  // True when a value named PRODUCTNAME exists under the Run key, whatever its
  // data; false when the key cannot be opened.
  bool isAutoRun();
  // true: writes the value (throws sys::RegistryError when the registry
  // refuses); false: deletes it when it exists (never throws).
  void Execute(bool aRegister);

  // The value's data for a program at `exePath` started with `arguments`.
  static std::string RunEntryData(const std::string& exePath,
                                  const std::vector<std::string>& arguments);

  static constexpr const char* kRunKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";

 private:
  void AddRunEntry();
  void RemoveRunEntry();

  sys::Env& env_;
  sys::Registry& registry_;
  std::string FProductName;
};

}  // namespace lumo
