#include "updater/SingleInstance.h"

#include "base/TextUtils.h"
#include "updater/package/Sha256.h"

namespace lumo::updater {

std::string FolderMutexName(const std::string& folder) {
  std::string key = AsciiLower(folder);
  while (!key.empty() && (key.back() == '\\' || key.back() == '/')) key.pop_back();
  // A mutex name takes no backslash after its namespace: the folder goes in
  // as a digest, which also keeps the name short.
  return "Global\\LUMOUPdate-" + package::Sha256Hex(package::Sha256(key)).substr(0, 32);
}

std::unique_ptr<sys::NamedMutex> HoldFolder(sys::Mutexes& mutexes, const std::string& folder,
                                            uint32_t waitMs) {
  return mutexes.Acquire(FolderMutexName(folder), waitMs);
}

}  // namespace lumo::updater
