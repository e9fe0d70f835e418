// A process table for native tests: running processes in enumeration order,
// terminations and program starts recorded, single faults switchable.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "fake/FakeClock.h"
#include "sys/Processes.h"

namespace lumo::fake {

class FakeProcesses : public sys::Processes {
 public:
  struct Running {
    uint32_t id;
    std::u16string exeFile;
    std::string path;  // main module; "" when it cannot be read
    // Once terminated, the process takes this long to go; until then it is
    // still in the list.
    uint32_t exitTakesMs = 0;
    bool ending = false;  // terminated, not gone yet
  };

  std::optional<std::vector<sys::ProcessEntry>> Snapshot() override;
  std::string MainModulePath(uint32_t id) override;
  bool Terminate(uint32_t id, uint32_t exitCode) override;
  // A process that is ending goes once its exit time has passed; a wait that
  // ends first, or one on a process that was not ended, lets the whole
  // timeout pass on `clock` (the program blocks) and answers false.
  bool WaitForExit(uint32_t id, uint32_t timeoutMs) override;
  void Start(const std::string& applicationName, const std::string& commandLine) override;

  // Test controls.
  std::vector<Running> running;
  bool snapshotFails = false;    // no snapshot at all
  std::string snapshotThrows;    // non-empty: Snapshot throws this message
  bool refuseTerminate = false;  // access denied on every process
  std::string startError;        // non-empty: Start throws this message
  uint32_t nextId = 5000;
  FakeClock* clock = nullptr;  // the platform's; waits take their time on it

  struct Ended {
    uint32_t id;
    uint32_t exitCode;
  };
  std::vector<Ended> ended;
  struct Started {
    std::string applicationName, commandLine;
  };
  std::vector<Started> started;
  int snapshots = 0;
};

}  // namespace lumo::fake
