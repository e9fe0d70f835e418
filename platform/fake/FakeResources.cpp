/*
 * Files each resource under its name and type joined by a slash in upper case, so Add and Find
 * agree whatever the case.
 */
#include "fake/FakeResources.h"

#include "base/TextUtils.h"

namespace lumo::fake {

std::string FakeResources::Key(std::string_view name, std::string_view type) {
  return AsciiUpper(std::string(name) + "/" + std::string(type));
}

std::optional<std::span<const uint8_t>> FakeResources::Find(std::string_view name,
                                                            std::string_view type) {
  std::string key = Key(name, type);
  // Recorded before the search, so misses show too.
  lookups.push_back(key);
  auto it = items_.find(key);
  if (it == items_.end()) return std::nullopt;
  // Points into the stored string; replacing the resource invalidates the span.
  return std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(it->second.data()),
                                  it->second.size());
}

void FakeResources::Add(std::string_view name, std::string_view type, std::string bytes) {
  items_[Key(name, type)] = std::move(bytes);
}

}  // namespace lumo::fake
