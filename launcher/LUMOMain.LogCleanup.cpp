// Start-up cleanup: week-old logs leave the launcher's log folders.
#include "launcher/LUMOMain.h"
#include "Common/LogFileDelete.h"
#include "Common/PathUtils.h"

namespace lumo {

void TfmLUMOMain::DeleteOldLogs() {
  // LUMOLog first, then the "logs" folder, which the log writer uses from the
  // first line after midnight on: a launcher that runs for days fills it.
  // Whatever goes wrong in one folder, the next is still cleaned, start-up
  // goes on, and nothing is logged.
  for (const std::string& folder : {LumoLogFolder(env_), DefaultLogFolder(env_)}) {
    try {
      TLogFileDelete deleter(env_);
      deleter.SetFileMask("*.txt");
      deleter.SetLogFilePath(folder);
      deleter.SetElaspDayToDelete(7);
      deleter.Execute();
    } catch (...) {
    }
  }
}

}  // namespace lumo
