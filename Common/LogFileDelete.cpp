/*
 * Ages files on the day scale of date-time values and removes those that reach the limit.
 * TLogFileDelete searches one folder, then reads the times of each hit and decides on it
 * separately, so one unreadable or locked file does not stop the rest. DeleteOldFiles repeats this
 * with a new deleter for each folder.
 */
#include "Common/LogFileDelete.h"

#include "base/Calendar.h"

namespace lumo {

namespace {
// The largest file time the system converts to calendar fields.
constexpr uint64_t kMaxFileTime = 0x7FFFFFFFFFFFFFFFull;
}  // namespace

TDateTime FileTimeToDateTime(uint64_t fileTime) {
  if (fileTime > kMaxFileTime) return 0;
  const uint64_t totalMs = fileTime / kFileTimeUnitsPerMs;
  // Shifts the count from the 1601 epoch to the one CivilFromDays takes.
  const int64_t days = static_cast<int64_t>(totalMs / kMsPerDay) + kFileTimeEpochDays;
  int64_t msOfDay = static_cast<int64_t>(totalMs % kMsPerDay);
  const CivilDate date = CivilFromDays(days);
  // The 63-bit range checked above reaches far past year 9999, so this second limit is needed.
  if (date.year > 9999) return 0;  // beyond what a date-time value holds
  // For example, 45296789 ms of the day split into 12, 34, 56 and 789.
  return EncodeDateTime(date.year, date.month, date.day, static_cast<int>(msOfDay / 3600000),
                        static_cast<int>(msOfDay / 60000 % 60),
                        static_cast<int>(msOfDay / 1000 % 60), static_cast<int>(msOfDay % 1000));
}

bool GetFileTimes(sys::FileSystem& files, const std::string& path, TDateTime& creation,
                  TDateTime& lastAccess, TDateTime& lastWrite) {
  sys::FileTimes times;
  // On failure the three output values keep what the caller put in them.
  if (!files.GetFileTimes(path, times)) return false;
  creation = FileTimeToDateTime(times.creation);
  lastAccess = FileTimeToDateTime(times.lastAccess);
  lastWrite = FileTimeToDateTime(times.lastWrite);
  return true;
}

TLogFileDelete::TLogFileDelete(sys::Env& env)
    : env_(env), FSearchFile(std::make_unique<TSearchFile>(env.Files())) {}

void TLogFileDelete::Execute() {
  if (FLogFilePath.empty()) throw AssertionFailed("LogFilePath 를 지정하십시오.");

  FSearchFile->Execute(FLogFilePath, FFileMask, false);
  const TDateTime now = LocalTimeToDateTime(env_.Time().Now());
  for (int i = 0; i < FSearchFile->Count(); ++i) {
    const TSearchFileData& hit = FSearchFile->Files(i);
    TDateTime creation = 0, lastAccess = 0, lastWrite = 0;
    if (!GetFileTimes(env_.Files(), hit.Filename, creation, lastAccess, lastWrite)) continue;
    // Integer division drops the part day: at 6 days 23 hours the age is 6, so a limit of 7 keeps
    // the file.
    const int64_t ageDays = MilliSecondsBetween(now, creation) / kMsPerDay;
    if (ageDays < FElaspDayToDelete) continue;
    try {
      env_.Files().RemoveFile(hit.Filename);
    } catch (const sys::FileError&) {
      // What cannot be deleted stays; the next file is still tried.
    }
  }
}

void DeleteOldFiles(sys::Env& env, std::initializer_list<std::string> folders,
                    const std::string& mask, int32_t days) noexcept {
  for (const std::string& folder : folders) {
    // The function is noexcept, so an exception leaving this loop would end the program.
    try {
      TLogFileDelete deleter(env);
      deleter.SetFileMask(mask);
      deleter.SetLogFilePath(folder);
      deleter.SetElaspDayToDelete(days);
      deleter.Execute();
    } catch (...) {
    }
  }
}

}  // namespace lumo
