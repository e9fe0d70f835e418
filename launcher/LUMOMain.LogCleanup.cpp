// Start-up cleanup: week-old logs leave the launcher's log folder.
#include "launcher/LUMOMain.h"
#include "Common/LogFileDelete.h"
#include "Common/PathUtils.h"

namespace lumo {

void TfmLUMOMain::DeleteOldLogs() {
  // Whatever goes wrong here, start-up goes on, and nothing is logged.
  try {
    TLogFileDelete deleter(env_);
    deleter.SetFileMask("*.txt");
    deleter.SetLogFilePath(LumoLogFolder(env_));
    deleter.SetElaspDayToDelete(7);
    deleter.Execute();
  } catch (...) {
  }
}

}  // namespace lumo
