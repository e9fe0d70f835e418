// A clock whose tick counter reads from a script, round and round, so that a
// test fixes what an attempt's start and end read.
#pragma once

#include <cstdint>
#include <vector>

#include "fake/FakeClock.h"

namespace lumo::testing {

struct ScriptedTicks : fake::FakeClock {
  explicit ScriptedTicks(std::vector<uint32_t> script) : ticks(std::move(script)) {}
  uint32_t TickCount() override { return ticks[reads++ % ticks.size()]; }

  std::vector<uint32_t> ticks;
  size_t reads = 0;
};

}  // namespace lumo::testing
