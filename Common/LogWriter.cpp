/*
 * Appends log lines to a file whose name follows the calendar day. Both TLogFile classes format or
 * filter a message and hand it to WriteLine, which settles the name, creates the file if needed
 * and appends. FYMD and fFileName belong together: the stored name is reused as long as FYMD is
 * today.
 */
#include "Common/LogWriter.h"

#include "Common/DateTime.h"
#include "Common/PathUtils.h"

namespace lumo {

std::string LumoLogFolder(sys::Env& env) { return ExeFolder(env) + "LUMOLog\\"; }
std::string DefaultLogFolder(sys::Env& env) { return ExeFolder(env) + "logs\\"; }

DailyLogFile::DailyLogFile(sys::Env& env, std::string newFileContent)
    : env_(env), newFileContent_(std::move(newFileContent)) {
  try {
    // This also sets FYMD. Without it the first WriteLine would see a new day and replace a name
    // given through SetFileName.
    fFileName = GetDailyFileName();
  } catch (...) {
  }
}

void DailyLogFile::SetFileName(const std::string& path) {
  fFileName = path;
  try {
    // A bare file name has no folder part, so there is nothing to create.
    std::string folder = ExtractFileDir(path);
    if (!folder.empty()) env_.Files().CreateDirectories(folder);
  } catch (...) {
  }
}

std::string DailyLogFile::GetDailyFileName() {
  std::string today = FormatYmdDashed(env_.Time().Now());
  // On the same day the stored name is returned, whether it is the default or one set by the
  // caller.
  if (today == FYMD) return fFileName;
  FYMD = today;
  std::string exe = env_.ExePath();
  std::string folder = ExcludeTrailingBackslash(DefaultLogFolder(env_));
  try {
    env_.Files().CreateDirectories(folder);
  } catch (const sys::FileError&) {
    // The name stands all the same: writing to it fails, and the line is lost.
  }
  std::string base = ExtractFileName(exe);
  std::string ext = ExtractFileExt(exe);
  // For example, "app.exe" on 2024-05-01 gives "app_2024-05-01.txt".
  if (!ext.empty() && base.find(ext) != std::string::npos) base.resize(base.size() - ext.size());
  return folder + "\\" + base + "_" + FYMD + ".txt";
}

void DailyLogFile::WriteLine(std::string_view message) noexcept {
  try {
    std::string line;
    if (fTimeStamp) line = FormatDateTime(env_.Time().Now()) + " ";
    line += message;
    fFileName = GetDailyFileName();
    sys::FileSystem& files = env_.Files();
    // WriteFile runs only when the file is missing, so existing lines are kept; if creation fails,
    // the line is dropped.
    if (!files.FileExists(fFileName) && !files.WriteFile(fFileName, newFileContent_)) return;
    files.AppendToExisting(fFileName, env_.Ansi().FromUtf8(line) + "\r\n");
  } catch (...) {
    // A line that cannot be written is lost; the caller goes on.
  }
}

TLogFile::TLogFile(sys::Env& env) : DailyLogFile(env, " \r\n") {}

void TLogFile::Msg(std::string_view _msg, TLogLevel LogLevel) noexcept {
  // Only a debug message at level info is dropped; at the default level tLvDebug everything is
  // written.
  if (FLogLevel == tLvInfo && LogLevel == tLvDebug) return;
  WriteLine(_msg);
}

void TLogFile::Msg(std::string_view fmtStr, const std::vector<FormatArg>& Args,
                   TLogLevel LogLevel) noexcept {
  try {
    // Goes through the plain overload so that the level filter applies here too.
    if (auto text = FormatChecked(fmtStr, Args)) Msg(*text, LogLevel);
  } catch (...) {
  }
}

namespace upgrade {

TLogFile::TLogFile(sys::Env& env) : DailyLogFile(env, "") {}

void TLogFile::Msg(std::string_view _msg) noexcept { WriteLine(_msg); }

void TLogFile::Msg(std::string_view fmtStr, const std::vector<FormatArg>& Args) noexcept {
  // Building the arguments' text can throw, for instance when memory runs out, and must not leave
  // a noexcept function.
  try {
    if (auto text = FormatChecked(fmtStr, Args)) WriteLine(*text);
  } catch (...) {
  }
}

}  // namespace upgrade
}  // namespace lumo
