// A saved process snapshot read back with LoadFromStream.
#include <string>

#include "Common/ProcessManager.h"
#include "FuzzTarget.h"
#include "fake/FakeProcesses.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace lumo;
  fake::FakeProcesses processes;
  TProcessManager manager(processes);
  TMemoryStream stream{std::string(fuzz::AsText(data, size)), 0};
  manager.LoadFromStream(stream);
  fuzz::Require(stream.position <= stream.bytes.size(), "position beyond the stream");

  // Records are read to the end of the stream once the count is positive.
  const size_t records =
      size <= 4 ? 1 : (size - 4 + TProcessManager::kRecordSize - 1) / TProcessManager::kRecordSize;
  fuzz::Require(manager.Count() == 0 || size_t(manager.Count()) == records,
                "record count does not follow the stream's length");
  for (int i = 0; i < manager.Count(); ++i) {
    const TProcessRecordClass& record = manager.GetProcess(i);
    fuzz::Require(record.szExeFile().size() < kProcessNameUnits, "name without its terminator");
    fuzz::Require(record.Comment().size() < kProcessNameUnits, "comment without its terminator");
  }

  // What was read saves and reads back to the same snapshot.
  TMemoryStream saved;
  manager.SaveToStream(saved);
  TProcessManager again(processes);
  again.LoadFromStream(saved);
  TMemoryStream savedAgain;
  again.SaveToStream(savedAgain);
  fuzz::Require(again.Count() == manager.Count() && savedAgain.bytes == saved.bytes,
                "a saved snapshot does not read back the same");
  return 0;
}
