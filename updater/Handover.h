// How the updater replaces its own program.
//
// A running program's file cannot be replaced, and moving it aside would
// leave its name empty for a moment no start could mend: Windows starts the
// updater by that name at logon, and nothing else would run the recovery. So
// an install never moves the updater's own program. It stages the new one
// beside it ("LUMOUPdate.exe.lumotmp") with its SHA-256 in the install
// record, and once the install is finished the old updater hands over at the
// end of its run: it starts the staged program, its bytes checked, with
// kHandOverSwitch, and ends as it always does. The new process waits for the
// old one to end (the folder's mutex, SingleInstance.h, which the old one
// holds for its whole life), replaces "LUMOUPdate.exe" by itself with one
// replacing write-through rename, and carries on as an ordinary start. A
// hand-over still pending at a start (cut off, or a new updater that would not
// start) is started again at the end of that run.
#pragma once

#include <string>
#include <string_view>

#include "sys/Env.h"
#include "sys/Processes.h"
#include "updater/package/InstallRecord.h"

namespace lumo::updater {

// The updater's program, whatever file a run was started from.
inline constexpr std::string_view kUpdaterExe = "LUMOUPdate.exe";
// The argument a start made by a hand-over gets.
inline constexpr std::string_view kHandOverSwitch = "/handover";

// Whether this run was started by a hand-over.
bool StartedByHandOver(sys::Env& env);

// The updater's Env as its auto-start entry must see it: the program by its
// fixed name in `folder` and no hand-over switch, whatever file this run was
// started from. Everything else is `env`'s.
class UpdaterEnv : public sys::Env {
 public:
  UpdaterEnv(sys::Env& env, std::string folder) : env_(env), folder_(std::move(folder)) {}
  sys::FileSystem& Files() override { return env_.Files(); }
  sys::Clock& Time() override { return env_.Time(); }
  sys::AnsiCodePage& Ansi() override { return env_.Ansi(); }
  sys::Mutexes& Mutex() override { return env_.Mutex(); }
  std::string ExePath() override { return folder_ + std::string(kUpdaterExe); }
  std::vector<std::string> Arguments() override;

 private:
  sys::Env& env_;
  std::string folder_;
};

// At the end of a run, once the launcher is started: a finished install's
// staged updater whose bytes are the recorded ones is started to replace this
// one once it has ended. Returns the line for the log; "" when no hand-over
// is pending. A staged updater that does not match its digest is given up;
// one that another process holds is left for the next start.
std::string StartHandOver(sys::FileSystem& files, sys::Processes& processes,
                          const std::string& folder);

// At the start of a run made by a hand-over, once the old updater has ended:
// the staged program (this one) replaces the updater's file, waiting while
// another process holds it. Returns the line for the log; "" when the swap was
// done already.
std::string FinishHandOver(sys::FileSystem& files, const std::string& folder,
                           const package::InstallHooks& hooks);

}  // namespace lumo::updater
