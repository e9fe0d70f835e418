/*
 * Keeps a process table in the `running` list, where Terminate either removes an entry at once or
 * marks it as ending, and WaitForExit then removes it.
 */
#include "fake/FakeProcesses.h"

#include <algorithm>

namespace lumo::fake {

std::optional<std::vector<sys::ProcessEntry>> FakeProcesses::Snapshot() {
  ++snapshots;
  if (!snapshotThrows.empty()) throw std::runtime_error(snapshotThrows);
  if (snapshotFails) return std::nullopt;
  std::vector<sys::ProcessEntry> out;
  for (const Running& r : running) out.push_back({r.id, r.exeFile.substr(0, 259)});
  return out;
}

std::string FakeProcesses::MainModulePath(uint32_t id) {
  for (const Running& r : running)
    if (r.id == id) return r.path;
  return {};
}

bool FakeProcesses::Terminate(uint32_t id, uint32_t exitCode) {
  if (refuseTerminate) return false;
  auto it =
      std::find_if(running.begin(), running.end(), [&](const Running& r) { return r.id == id; });
  // A process already ending can't be terminated twice.
  if (it == running.end() || it->ending) return false;
  ended.push_back({id, exitCode});
  if (it->exitTakesMs == 0) {
    running.erase(it);
  } else {
    // Still listed by Snapshot until a long enough wait removes it.
    it->ending = true;
  }
  return true;
}

bool FakeProcesses::WaitForExit(uint32_t id, uint32_t timeoutMs) {
  auto it =
      std::find_if(running.begin(), running.end(), [&](const Running& r) { return r.id == id; });
  // An unknown id counts as already gone.
  if (it == running.end()) return true;
  // With exitTakesMs 200, a timeout of 500 sleeps 200 and succeeds; a timeout of 100 sleeps 100
  // and fails.
  const bool ends = it->ending && it->exitTakesMs <= timeoutMs;
  if (clock) clock->Sleep(ends ? it->exitTakesMs : timeoutMs);
  if (ends) running.erase(it);
  return ends;
}

void FakeProcesses::Start(const std::string& applicationName, const std::string& commandLine) {
  if (!startError.empty()) throw sys::ProcessError(startError);
  // Only logged; nothing is added to `running`.
  started.push_back({applicationName, commandLine});
}

}  // namespace lumo::fake
