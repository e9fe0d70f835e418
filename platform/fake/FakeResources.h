// An in-memory resource set for native tests: resources added by name and
// type, looked up without regard to letter case, as the system does.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "sys/Resources.h"

namespace lumo::fake {

class FakeResources : public sys::Resources {
 public:
  std::optional<std::span<const uint8_t>> Find(std::string_view name,
                                               std::string_view type) override;

  // Adds (or replaces) a resource.
  void Add(std::string_view name, std::string_view type, std::string bytes);

  // Every lookup, as "NAME/TYPE" in upper case, in order.
  std::vector<std::string> lookups;

 private:
  static std::string Key(std::string_view name, std::string_view type);
  std::map<std::string, std::string> items_;
};

}  // namespace lumo::fake
