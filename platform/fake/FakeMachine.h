// A PC whose name and adapters a test sets: one wired adapter that is up; its
// random source answers `randoms` in turn, over and over (none: it fails).
#pragma once

#include "sys/Machine.h"

namespace lumo::fake {

class FakeMachine : public sys::Machine {
 public:
  std::string ComputerName() override { return name; }
  std::vector<sys::NetworkAdapter> Adapters() override { return adapters; }
  std::optional<uint64_t> RandomNumber() override {
    if (randoms.empty()) return std::nullopt;
    return randoms[nextRandom++ % randoms.size()];
  }

  std::string name = "PC-07";
  std::vector<sys::NetworkAdapter> adapters{
      {{0x00, 0x1a, 0x2b, 0x3c, 0x4d, 0x5e}, sys::kAdapterEthernet, true}};
  std::vector<uint64_t> randoms{0x0123456789abcdefu};
  size_t nextRandom = 0;
};

}  // namespace lumo::fake
