// The shell for native tests: records every "open" it is asked for.
#pragma once

#include <string>
#include <vector>

#include "sys/Shell.h"

namespace lumo::fake {

class FakeShell : public sys::Shell {
 public:
  struct Opened {
    std::string file, parameters;
    bool operator==(const Opened&) const = default;
  };
  void Open(const std::string& file, const std::string& parameters) override {
    opened.push_back({file, parameters});
  }
  std::vector<Opened> opened;
};

}  // namespace lumo::fake
