/*
 * Passes the run from the old updater to its staged successor in two halves that belong to
 * different processes. StartHandOver looks up the pending swap, has the staged bytes checked and
 * starts that file with the switch; FinishHandOver looks the swap up again and completes it. Each
 * half finds its work through PendingSwap, not through arguments, and answers with a log line or
 * "" when nothing is pending.
 */
#include "updater/Handover.h"

#include <algorithm>

#include "Common/ProcessUtils.h"
#include "base/TextUtils.h"
#include "updater/package/OutputFolder.h"

namespace lumo::updater {
namespace {

std::string PathIn(const std::string& folder, const std::string& rel) {
  std::string path = folder + rel;
  // Only the part after `folder` is converted. No separator is added between the two, so `folder`
  // must end with one: "C:\LUMO\" and "bin/a.exe" give "C:\LUMO\bin\a.exe".
  std::replace(path.begin() + static_cast<std::ptrdiff_t>(folder.size()), path.end(), '/', '\\');
  return path;
}

}  // namespace

bool StartedByHandOver(sys::Env& env) {
  const std::vector<std::string> arguments = env.Arguments();
  return std::any_of(arguments.begin(), arguments.end(),
                     [](const std::string& a) { return SameTextAscii(a, kHandOverSwitch); });
}

std::vector<std::string> UpdaterEnv::Arguments() {
  std::vector<std::string> arguments = env_.Arguments();
  std::erase_if(arguments, [](const std::string& a) { return SameTextAscii(a, kHandOverSwitch); });
  return arguments;
}

std::string StartHandOver(sys::FileSystem& files, sys::Processes& processes,
                          const std::string& folder) {
  const std::unique_ptr<package::OutputFolder> out = package::OpenOutputFolder(files, folder);
  const std::optional<package::InstallRecord::Swap> swap = package::PendingSwap(*out);
  if (!swap) return {};
  const std::string staged = PathIn(folder, package::TempName(swap->path));
  // Three outcomes: no value means the file could not be read, false means its bytes do not match,
  // true means it may be started. Only false gives the swap up.
  const std::optional<bool> intact = package::StagedIntact(*out, *swap);
  if (!intact) {
    // Held by another program (a scanner reading the new file): the old
    // updater stays, and the next start tries again.
    return "(정보)새 업데이트 프로그램을 읽을 수 없어 다음 실행 때 교체합니다. file=" + staged;
  }
  if (!*intact) {
    package::AbandonSwap(*out, *swap);
    return "(오류)새 업데이트 프로그램이 손상되어 교체하지 않습니다. file=" + staged;
  }
  // A failed start does not abandon the swap, so it can be tried again.
  try {
    processes.Start(staged, ProgramCommandLine(staged) + " " + std::string(kHandOverSwitch));
  } catch (const sys::ProcessError& e) {
    return "(오류)새 업데이트 프로그램을 실행할 수 없습니다. 다음 실행 때 다시 시도합니다. file=" +
           staged + " Exception=" + e.what();
  }
  return "(정보)새 업데이트 프로그램으로 교체합니다. file=" + staged;
}

std::string FinishHandOver(sys::FileSystem& files, const std::string& folder,
                           const package::InstallHooks& hooks) {
  const std::unique_ptr<package::OutputFolder> out = package::OpenOutputFolder(files, folder);
  const std::optional<package::InstallRecord::Swap> swap = package::PendingSwap(*out);
  if (!swap) return {};
  const std::string program = PathIn(folder, swap->path);
  try {
    package::CompleteSwap(*out, *swap, hooks);
  } catch (const sys::FileError& e) {
    return "(오류)업데이트 프로그램 교체 실패. 다음 실행 때 다시 시도합니다. Exception=" +
           std::string(e.what());
  }
  return "(정보)업데이트 프로그램 교체 완료. file=" + program;
}

}  // namespace lumo::updater
