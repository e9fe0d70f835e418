// The daily log writer of both programs.
//
// Each line is written straight through (open, append, close), so the log is
// complete at every moment and other programs may read it meanwhile. Nothing
// that goes wrong while logging ever reaches the caller: the line is lost.
//
// The file name changes with the calendar day: the name worked out at
// creation (the default "logs\<exe>_yyyy-mm-dd.txt" beside the executable)
// fixes the day; a name set afterwards replaces the path but not that day, so
// it holds for the rest of the day of creation, and from the first line of a
// later day on the writer uses (and rolls) the default daily name.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "Common/Format.h"
#include "sys/Env.h"

namespace lumo {

// What the two programs' writers share: the daily name and the raw write.
class DailyLogFile {
 public:
  const std::string& FileName() const { return fFileName; }
  // Stores the path and creates its folder (with missing parents); the day stays.
  void SetFileName(const std::string& path);
  bool TimeStamp() const { return fTimeStamp; }
  void SetTimeStamp(bool on) { fTimeStamp = on; }

 protected:
  // `newFileContent` is what a file this writer creates starts with.
  DailyLogFile(sys::Env& env, std::string newFileContent);
  ~DailyLogFile() = default;
  // Formats the line (time stamp), works out the daily name and appends.
  void WriteLine(std::string_view message) noexcept;

 private:
  std::string GetDailyFileName();

  sys::Env& env_;
  const std::string newFileContent_;
  std::string FYMD;
  bool fTimeStamp = false;
  std::string fFileName;
};

// The folder both programs log into: "LUMOLog\" in the folder of the running
// executable, with its trailing backslash.
std::string LumoLogFolder(sys::Env& env);
// The folder of the writers' default daily names: "logs\" in the folder of
// the running executable, with its trailing backslash.
std::string DefaultLogFolder(sys::Env& env);

enum TLogLevel { tLvDebug = 0, tLvInfo = 1 };

// The launcher's writer, with message levels.
class TLogFile : public DailyLogFile {
 public:
  explicit TLogFile(sys::Env& env);

  TLogLevel CurrentLogLevel() const { return FLogLevel; }
  void SetCurrentLogLevel(TLogLevel level) { FLogLevel = level; }

  void Msg(std::string_view _msg, TLogLevel LogLevel) noexcept;
  // Formats first; when formatting fails nothing is written.
  void Msg(std::string_view fmtStr, const std::vector<FormatArg>& Args,
           TLogLevel LogLevel) noexcept;

 private:
  TLogLevel FLogLevel = tLvDebug;
};

namespace upgrade {

// The updater's writer: no levels, and a new file starts empty.
class TLogFile : public DailyLogFile {
 public:
  explicit TLogFile(sys::Env& env);

  void Msg(std::string_view _msg) noexcept;
  void Msg(std::string_view fmtStr, const std::vector<FormatArg>& Args) noexcept;
};

}  // namespace upgrade
}  // namespace lumo
