/*
 * Adds, finds and removes one value under the current user's Run key. Each operation opens the key
 * anew and names the value by FProductName, so the name must be set before any of them is called.
 */
#include "Common/RegisterAutoRun.h"

#include "base/TextUtils.h"

namespace lumo {

std::string TRegisterAutoRun::RunEntryData(const std::string& exePath,
                                           const std::vector<std::string>& arguments) {
  std::string data = "\"" + exePath + "\"";
  // The empty test must come first, since front() needs an element. Only the first argument
  // counts: "DEBUG x" gives " debug", "x debug" gives nothing.
  if (!arguments.empty() && SameTextAscii(arguments.front(), "debug")) data += " debug";
  return data;
}

bool TRegisterAutoRun::isAutoRun() {
  auto key =
      registry_.OpenKey(sys::RegistryRoot::kCurrentUser, kRunKey, sys::RegistryAccess::kFullCreate);
  return key && key->ValueExists(FProductName);
}

void TRegisterAutoRun::Execute(bool aRegister) {
  if (aRegister)
    AddRunEntry();
  else
    RemoveRunEntry();
}

void TRegisterAutoRun::AddRunEntry() {
  auto key =
      registry_.OpenKey(sys::RegistryRoot::kCurrentUser, kRunKey, sys::RegistryAccess::kFullCreate);
  if (!key)
    throw sys::RegistryError(std::string("Cannot open the registry key HKEY_CURRENT_USER\\") +
                             kRunKey);
  key->WriteString(FProductName, RunEntryData(env_.ExePath(), env_.Arguments()));
}

void TRegisterAutoRun::RemoveRunEntry() {
  auto key =
      registry_.OpenKey(sys::RegistryRoot::kCurrentUser, kRunKey, sys::RegistryAccess::kFullCreate);
  // A key that did not open or a value that is not there leaves nothing to remove, so neither is
  // an error.
  if (key && key->ValueExists(FProductName)) key->DeleteValue(FProductName);
}

}  // namespace lumo
