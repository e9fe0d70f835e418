#include "Common/LogFileDelete.h"

namespace lumo {

namespace {

constexpr int64_t kMsPerDay = 86400000;
// The largest file time the system converts to calendar fields.
constexpr uint64_t kMaxFileTime = 0x7FFFFFFFFFFFFFFFull;

// The proleptic Gregorian date of a day count since 1970-01-01.
void CivilFromDays(int64_t z, int& y, int& m, int& d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = static_cast<int>(yoe + era * 400 + (m <= 2));
}

}  // namespace

TDateTime FileTimeToDateTime(uint64_t fileTime) {
  if (fileTime > kMaxFileTime) return 0;
  // 1601-01-01 is 134774 days before 1970-01-01.
  const uint64_t totalMs = fileTime / 10000;
  const int64_t days = static_cast<int64_t>(totalMs / kMsPerDay) - 134774;
  int64_t msOfDay = static_cast<int64_t>(totalMs % kMsPerDay);
  int y, m, d;
  CivilFromDays(days, y, m, d);
  if (y > 9999) return 0;  // beyond what a date-time value holds
  return EncodeDateTime(y, m, d, static_cast<int>(msOfDay / 3600000),
                        static_cast<int>(msOfDay / 60000 % 60),
                        static_cast<int>(msOfDay / 1000 % 60), static_cast<int>(msOfDay % 1000));
}

bool GetFileTimes(sys::FileSystem& files, const std::string& path, TDateTime& creation,
                  TDateTime& lastAccess, TDateTime& lastWrite) {
  sys::FileTimes times;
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
    const int64_t ageDays = MilliSecondsBetween(now, creation) / kMsPerDay;
    // The outcome is not examined: what cannot be deleted stays.
    if (ageDays >= FElaspDayToDelete) env_.Files().DeleteFile(hit.Filename);
  }
}

}  // namespace lumo
