// The package step of the updater form: size probe, download, ending the
// launcher, verification and unpacking, removal of the temporary file.
#include <lumo/Settings.h>

#include <optional>

#include "Common/Format.h"
#include "Common/PathUtils.h"
#include "Common/ProcessManager.h"
#include "updater/RemoteFileSize.h"
#include "updater/UpgradeMain.h"
#include "updater/package/PackageUnpacker.h"
#include "updater/package/PackageVerifier.h"

namespace lumo {

namespace {

constexpr uint32_t kLauncherExitWaitMs = 500;
// Blocks are read 1 KiB at a time but written to disk in larger pieces.
constexpr size_t kWriteChunk = 64 * 1024;

}  // namespace

std::string FormatElapsed(uint32_t milliseconds) {
  const uint32_t seconds = milliseconds / 1000;
  return Format("%.2d분 %.2d 초", (seconds / 60) % 60, seconds % 60).value_or("");
}

std::string TfmUpgradeMain::PackageUrl() {
  return std::string("http://") + settings::kDistHost + "/pcbang/lz_launcher.zip";
}

void TfmUpgradeMain::DownloadAndUnpack(const std::string& announcedVersion) {
  sys::FileSystem& files = platform_.Files();
  const std::string url = PackageUrl();
  const uint32_t started = platform_.Time().TickCount();
  try {
    FFileSize = GetRemoteFileSize(platform_.Inet(), url);
    WriteLogFmt("(정보)서버 파일크기:%d", {int64_t{FFileSize}});
  } catch (const std::exception& e) {
    WriteLogFmt("(오류)FileSize 확인:%s", {std::string(e.what())});
    FFileSize = kFallbackFileSize;
  }

  try {
    const std::string installFolder = InstallFolder();
    const std::string tmpFolder = installFolder + "tmp";
    files.CreateDirectories(tmpFolder);
    const std::string tmpFile = tmpFolder + "\\tmp.zip";

    DownloadToFile(url, tmpFile);
    WriteLogFmt("(정보)다운로드 소요시간:%s",
                {FormatElapsed(platform_.Time().TickCount() - started)});

    // The whole check comes before the launcher is ended: a refused package
    // leaves a running launcher running.
    std::optional<package::VerifiedPackage> checked;
    bool refused = false;
    if (files.FileExists(tmpFile)) {
      try {
        checked.emplace(package::VerifyPackage(package::ReadPackageFile(files, tmpFile),
                                               settings::kUpdatePublicKey, announcedVersion));
      } catch (const std::exception& e) {
        WriteLog(std::string("(오류)패키지 검증 실패:") + e.what());
        refused = true;
      }
    }

    if (!refused && KillLauncher() && checked) {
      WriteLogFmt("(정보) 다운받은 파일 압축해제 처리. 경로:%s", {installFolder});
      const uint32_t unpackStarted = platform_.Time().TickCount();
      try {
        package::Unpack(*checked, *zip::OpenOutputFolder(files, installFolder));
        WriteLogFmt("(정보)압축해제 소요시간:%s",
                    {FormatElapsed(platform_.Time().TickCount() - unpackStarted)});
      } catch (const std::exception& e) {
        WriteLogFmt("(오류)압축해제. Exception=%s", {std::string(e.what())});
      }
    }

    if (files.FileExists(tmpFile) && !files.DeleteFile(tmpFile))
      WriteLogFmt("(오류)임시파일 삭제. Exception=%s", {"Cannot delete file " + tmpFile});
  } catch (const std::exception& e) {
    WriteLogFmt("(오류)서버 파일다운로드.URL=%s Exception=%s", {url, std::string(e.what())});
  }
}

void TfmUpgradeMain::DownloadToFile(const std::string& address, const std::string& file) {
  sys::FileSystem& files = platform_.Files();
  // Declared so that the address handle closes before the root handle.
  InetHandleOwner root(platform_.Inet()), source(platform_.Inet());
  if (platform_.Inet().Open(ExtractFileName(platform_.ExePath()), root.Receive()) != 0) return;
  if (platform_.Inet().OpenUrl(root.get(), address, source.Receive()) != 0)
    throw DownloadError("hurl is null. cleanup.");
  if (!files.WriteFile(file, {})) throw DownloadError("Cannot create file " + file);

  std::string pending;
  uint64_t total = 0;
  bool writable = true;
  char block[kDownloadBlock];
  for (;;) {
    uint32_t got = 0;
    // A failed read delivers nothing and so ends the data like its end.
    if (platform_.Inet().ReadFile(source.get(), block, kDownloadBlock, got) != 0) got = 0;
    if (got > 0) {
      total += got;
      if (total > maxDownloadBytes) {
        files.DeleteFile(file);
        throw DownloadError("The package is larger than " + std::to_string(maxDownloadBytes) +
                            " bytes; download stopped");
      }
      pending.append(block, got);
      if (pending.size() >= kWriteChunk) {
        writable = files.AppendToExisting(file, pending);
        pending.clear();
      }
    }
    App().ProcessMessages();
    if (got == 0 || !writable) break;
  }
  if (writable && !pending.empty()) files.AppendToExisting(file, pending);
}

bool TfmUpgradeMain::KillLauncher() {
  const std::string name = kLauncherExe;
  try {
    TProcessManager manager(platform_.ProcessTable());
    if (manager.ExistProcess(kLauncherProcess)) {
      WriteLogFmt("(정보)실행프로세스 종료. PROCESSS=%S", {name});
      manager.KillProcess(std::u16string_view(kLauncherProcess));
      platform_.Time().Sleep(kLauncherExitWaitMs);
    } else {
      WriteLogFmt("(정보)실행중이지 않습니다. PROCESSS=%S", {name});
    }
    return true;
  } catch (const std::exception& e) {
    WriteLogFmt("(오류) 프로세스 확인 Exception=%s", {std::string(e.what())});
    return false;
  }
}

}  // namespace lumo
