// Deleting the files of one folder that match a mask and are older than a
// number of whole days, and the file-time routines it reads ages with.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <stdexcept>
#include <string>

#include "Common/DateTime.h"
#include "Common/SearchFile.h"
#include "sys/Env.h"

namespace lumo {

// A precondition of an operation that the caller did not meet.
class AssertionFailed : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A system file time (100 ns units since 1601-01-01 UTC) as a date-time value
// of the same calendar fields, with no time-zone conversion (so the result is
// UTC). 0 when the file time cannot be converted (above the system's range).
TDateTime FileTimeToDateTime(uint64_t fileTime);

// Reads the creation, last-access and last-write times of a file or folder
// (opened for reading without sharing). False when it cannot be opened.
bool GetFileTimes(sys::FileSystem& files, const std::string& path, TDateTime& creation,
                  TDateTime& lastAccess, TDateTime& lastWrite);

class TLogFileDelete {
 public:
  explicit TLogFileDelete(sys::Env& env);

  const std::string& FileMask() const { return FFileMask; }
  void SetFileMask(const std::string& value) { FFileMask = value; }
  const std::string& LogFilePath() const { return FLogFilePath; }
  void SetLogFilePath(const std::string& value) { FLogFilePath = value; }
  int32_t ElaspDayToDelete() const { return FElaspDayToDelete; }
  void SetElaspDayToDelete(int32_t value) { FElaspDayToDelete = value; }

  // Deletes every entry of LogFilePath (not its subfolders) that matches
  // FileMask and whose creation time lies ElaspDayToDelete whole days or more
  // from the local time now. The stored creation time (UTC) is compared with
  // local time as it is. Entries whose times cannot be read, and entries that
  // cannot be deleted (folders, files in use, read-only files), stay.
  // Raises AssertionFailed("LogFilePath 를 지정하십시오.") when LogFilePath is empty.
  void Execute();

 private:
  sys::Env& env_;
  std::unique_ptr<TSearchFile> FSearchFile;
  std::string FLogFilePath;
  std::string FFileMask = "*.csl";
  int32_t FElaspDayToDelete = 7;
};

// Deletes, folder by folder in the given order, the files matching `mask`
// created `days` or more whole days ago (TLogFileDelete). Whatever goes wrong
// in one folder is swallowed: the next is still cleaned, and nothing is
// reported.
void DeleteOldFiles(sys::Env& env, std::initializer_list<std::string> folders,
                    const std::string& mask, int32_t days) noexcept;

}  // namespace lumo
