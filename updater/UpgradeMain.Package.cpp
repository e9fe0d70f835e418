// The package step of the updater form: size probe, download, ending the
// launcher, verification and unpacking, removal of the temporary file.
#include <lumo/Settings.h>

#include <algorithm>
#include <optional>

#include "Common/Format.h"
#include "Common/PathUtils.h"
#include "Common/ProcessManager.h"
#include "base/ScopeExit.h"
#include "base/Utf16.h"
#include "updater/CacheSetting.h"
#include "updater/Handover.h"
#include "updater/RemoteFileSize.h"
#include "updater/UninstallEntry.h"
#include "updater/UpgradeMain.h"
#include "updater/package/Delta.h"
#include "updater/package/PackageUnpacker.h"
#include "updater/package/PackageVerifier.h"
#include "updater/package/Sha256.h"

namespace lumo {

namespace {

constexpr uint32_t kLauncherExitWaitMs = 10000;

}  // namespace

std::string FormatElapsed(uint32_t milliseconds) {
  const uint32_t seconds = milliseconds / 1000;
  return Format("%.2d분 %.2d 초", (seconds / 60) % 60, seconds % 60).value_or("");
}

std::string TfmUpgradeMain::PackageUrl() { return DistUrl(kFixedPackagePath); }

std::string TfmUpgradeMain::DistUrl(const std::string& path) {
  return std::string("http://") + settings::kDistHost + path;
}

void TfmUpgradeMain::DownloadAndUnpack(const std::string& announcedVersion) {
  UpdatePlan plan;
  plan.target = announcedVersion;
  DownloadAndUnpack(plan);
}

void TfmUpgradeMain::DownloadAndUnpack(const UpdatePlan& plan) {
  const ScopeExit removeTmp([&] { RemoveTempFile(TempFile()); });
  const bool versioned = plan.package != nullptr;
  // Versioned files come through the café's cache when one is set (read once
  // a run, for the delta and the package alike); the cache is trusted for
  // nothing their signed sizes and digests do not prove.
  const std::optional<std::string> cache =
      versioned ? ReadCacheAddress(platform_.Files(), InstallFolder(),
                                   [this](const std::string& line) { WriteLog(line); })
                : std::nullopt;
  if (plan.delta && InstallDelta(plan, cache)) return;
  std::optional<std::string> bytes;
  try {
    bytes = FetchFile(versioned ? VersionedPackagePath(plan.target) : kFixedPackagePath,
                      versioned ? std::optional(plan.package->file) : std::nullopt, cache);
  } catch (const DownloadError& e) {
    WriteLog(std::string("(오류)서버 파일다운로드.") + e.what());
    return;
  } catch (const std::exception& e) {
    WriteLog(std::string("(오류)패키지 검증 실패:") + e.what());
    return;
  }
  // No HTTP session could be opened: nothing came, so nothing is installed
  // and the running launcher is left alone.
  if (!bytes) return;

  // The whole check comes before the launcher is ended: a refused package
  // leaves a running launcher running.
  std::optional<package::VerifiedPackage> checked;
  try {
    checked.emplace(
        package::VerifyPackage(std::move(*bytes), settings::kUpdatePublicKey, plan.target));
  } catch (const std::exception& e) {
    WriteLog(std::string("(오류)패키지 검증 실패:") + e.what());
    return;
  }
  if (!KillLauncher()) return;
  Install(*checked);
}

bool TfmUpgradeMain::InstallDelta(const UpdatePlan& plan, const std::optional<std::string>& cache) {
  const std::string& from = plan.delta->fromVersion;
  std::vector<package::InstallFile> files;
  try {
    std::optional<std::string> bytes =
        FetchFile(VersionedDeltaPath(from, plan.target), plan.delta->file, cache);
    if (!bytes) return true;  // no HTTP session: the full package cannot come either
    const package::VerifiedDelta delta =
        package::VerifyDelta(std::move(*bytes), settings::kUpdatePublicKey);
    if (delta.Index().from != from || delta.Index().to != plan.target) {
      throw package::DeltaRefused("the delta goes from " + delta.Index().from + " to " +
                                  delta.Index().to + ", not from " + from + " to " + plan.target);
    }
    files = package::ApplyDelta(
        delta, [this](const std::string& path) { return ReadInstalledFile(path); });
    // The launcher it makes must carry the version announced, as a package's must.
    auto launcher = std::find_if(files.begin(), files.end(), [](const package::InstallFile& f) {
      return f.path == package::kLauncherExe;
    });
    if (launcher == files.end()) {
      throw package::DeltaRefused("the delta does not change " + std::string(kLauncherExe));
    }
    package::CheckLauncherVersion(launcher->contents, plan.target);
  } catch (const std::exception& e) {
    WriteLogFmt("(정보)델타 업데이트를 쓸 수 없어 전체 패키지를 받습니다. 사유=%s",
                {std::string(e.what())});
    return false;
  }
  if (KillLauncher()) Install(files);
  return true;
}

std::optional<std::string> TfmUpgradeMain::ReadInstalledFile(const std::string& path) {
  std::string file = InstallFolder() + path;
  std::replace(file.begin(), file.end(), '/', '\\');
  if (!platform_.Files().FileExists(file)) return std::nullopt;
  try {
    return package::ReadPackageFile(platform_.Files(), file, package::kMaxDeltaFileBytes);
  } catch (const std::exception&) {
    return std::nullopt;  // unreadable or too large: the delta is refused for it
  }
}

std::string TfmUpgradeMain::TempFile() { return InstallFolder() + "tmp\\tmp.zip"; }

std::optional<std::string> TfmUpgradeMain::FetchFile(
    const std::string& path, const std::optional<package::PublishedFile>& expected,
    const std::optional<std::string>& cache) {
  sys::FileSystem& files = platform_.Files();
  const std::string url = DistUrl(path);
  const uint32_t started = platform_.Time().TickCount();
  try {
    FFileSize = GetRemoteFileSize(Http(), url);
    WriteLogFmt("(정보)서버 파일크기:%d", {int64_t{FFileSize}});
  } catch (const std::exception& e) {
    WriteLogFmt("(오류)FileSize 확인:%s", {std::string(e.what())});
    FFileSize = kFallbackFileSize;
  }

  const std::string tmpFile = TempFile();
  try {
    files.CreateDirectories(InstallFolder() + "tmp");
  } catch (const sys::FileError&) {
    // Creating the file there fails in turn and is what the log reports.
  }
  // Downloads `from` into the temporary file and reads it back, checked
  // against what the version file announced; nullopt when no HTTP session
  // could be opened (nothing came).
  auto fetch = [&](const std::string& from) -> std::optional<std::string> {
    DownloadToFile(from, tmpFile, expected ? expected->size : maxDownloadBytes);
    if (from == url) {
      WriteLogFmt("(정보)다운로드 소요시간:%s",
                  {FormatElapsed(platform_.Time().TickCount() - started)});
    }
    if (!files.FileExists(tmpFile)) return std::nullopt;
    std::string bytes = package::ReadPackageFile(files, tmpFile);
    if (expected) CheckPublishedFile(bytes, *expected);
    return bytes;
  };
  if (cache && expected) {
    const std::string cacheUrl = CacheUrl(*cache, path);
    try {
      if (auto bytes = fetch(cacheUrl)) return bytes;
    } catch (const std::exception& e) {
      WriteLogFmt("(정보)캐시 서버에서 받지 못해 배포 서버에서 받습니다. URL=%s 사유=%s",
                  {cacheUrl, std::string(e.what())});
    }
  }
  try {
    return fetch(url);
  } catch (const DownloadError& e) {
    throw DownloadError("URL=" + url + " Exception=" + e.what());
  }
}

void TfmUpgradeMain::Install(const package::VerifiedPackage& checked) {
  Install([&](zip::OutputFolder& folder, const package::UnpackOptions& options) {
    package::Unpack(checked, folder, options);
  });
}

void TfmUpgradeMain::Install(const std::vector<package::InstallFile>& files) {
  Install([&](zip::OutputFolder& folder, const package::UnpackOptions& options) {
    package::Unpack(files, folder, options);
  });
}

void TfmUpgradeMain::Install(
    const std::function<void(zip::OutputFolder&, const package::UnpackOptions&)>& unpack) {
  const std::string installFolder = InstallFolder();
  WriteLogFmt("(정보) 다운받은 파일 압축해제 처리. 경로:%s", {installFolder});
  const uint32_t unpackStarted = platform_.Time().TickCount();
  try {
    package::UnpackOptions options;
    options.hooks = MoveHooks();
    options.ownProgram = updater::kUpdaterExe;
    unpack(*zip::OpenOutputFolder(platform_.Files(), installFolder), options);
    FPackageInstalled = true;
    WriteLogFmt("(정보)압축해제 소요시간:%s",
                {FormatElapsed(platform_.Time().TickCount() - unpackStarted)});
    // The installed programs list shows what is installed now.
    UpdateUninstallEntry(platform_.SystemRegistry(), platform_.Files(),
                         platform_.VersionResources(), installFolder,
                         [this](const std::string& line) { WriteLog(line); });
  } catch (const std::exception& e) {
    WriteLogFmt("(오류)압축해제. Exception=%s", {std::string(e.what())});
  }
}

package::InstallHooks TfmUpgradeMain::MoveHooks() {
  package::InstallHooks hooks;
  hooks.wait = [this](uint32_t ms) { platform_.Time().Sleep(ms); };
  hooks.onRetry = [this](const std::string& path, const std::string& reason) {
    std::string file = InstallFolder() + path;
    std::replace(file.begin(), file.end(), '/', '\\');
    WriteLogFmt(
        "(정보)다른 프로그램이 파일을 사용중입니다. 기다렸다 다시 시도합니다. file=%s 사유=%s",
        {file, reason});
  };
  return hooks;
}

void TfmUpgradeMain::RemoveTempFile(const std::string& tmpFile) noexcept {
  sys::FileSystem& files = platform_.Files();
  if (!files.FileExists(tmpFile)) return;
  try {
    files.RemoveFile(tmpFile);
  } catch (const sys::FileError& e) {
    WriteLogFmt("(오류)임시파일 삭제. Exception=%s", {std::string(e.what())});
  }
}

void TfmUpgradeMain::DownloadToFile(const std::string& address, const std::string& file,
                                    uint64_t maxBytes) {
  sys::FileSystem& files = platform_.Files();
  net::HttpRequest request = net::HttpRequest::Of("GET", address);
  request.userAgent = std::string(updater::kUpdaterExe);
  // An error page is saved like a package; the package check refuses it.
  request.statusRule = net::StatusRule::kAnyStatus;
  request.maxBodyBytes = maxBytes;
  request.readSize = kDownloadBlock;

  // The file is made once the answer is there, and takes the body as it comes.
  std::unique_ptr<sys::WritableFile> out;
  auto open = [&] {
    if (!out) out = files.CreateForWriting(file);
  };
  request.onBody = [&](std::string_view block) {
    open();
    out->Write(block);
  };
  request.afterRead = [this] { App().ProcessMessages(); };
  // A failed download leaves no partial file behind (closed first, so it can go).
  auto discard = [&] {
    if (!out) return;
    out.reset();
    try {
      files.RemoveFile(file);
    } catch (const sys::FileError&) {
      // Left behind; the next download truncates it.
    }
  };
  try {
    Http().Send(request);
    open();  // an empty body is an empty file
    out.reset();
  } catch (const net::HttpError& e) {
    discard();
    switch (e.Step()) {
      case net::HttpStep::kOpen:  // no session: nothing is downloaded, nothing raised
        return;
      case net::HttpStep::kConnect:
      case net::HttpStep::kSend:
        throw DownloadError("hurl is null. cleanup.");
      default:  // a redirect not followed, a failed read, a time limit, a broken body
        throw DownloadError(e.what());
    }
  } catch (const std::exception& e) {  // the file: created, written (a full disk)
    discard();
    throw DownloadError(e.what());
  }
}

void CheckPublishedFile(std::string_view bytes, const package::PublishedFile& expected) {
  if (bytes.size() != expected.size) {
    throw package::PackageRefused("the file is " + std::to_string(bytes.size()) +
                                  " bytes, not the announced " + std::to_string(expected.size));
  }
  if (package::Sha256(bytes) != expected.sha256) {
    throw package::PackageRefused("the file's SHA-256 is not the announced " +
                                  package::Sha256Hex(expected.sha256));
  }
}

bool TfmUpgradeMain::KillLauncher() {
  const std::string name(kLauncherExe);
  const std::u16string process = Utf8ToUtf16(kLauncherExe);
  try {
    TProcessManager manager(platform_.ProcessTable());
    if (!manager.ExistProcess(process)) {
      WriteLogFmt("(정보)실행중이지 않습니다. PROCESSS=%S", {name});
      return true;
    }
    WriteLogFmt("(정보)실행프로세스 종료. PROCESSS=%S", {name});
    // The first launcher of the snapshot: the one ended, and waited for.
    const uint32_t id = *manager.FirstProcessID(process);
    manager.KillProcessByID(id);
    // A launcher still running keeps its files and its mutex: installing
    // beside it would leave the new launcher to end itself at its start.
    if (!platform_.ProcessTable().WaitForExit(id, kLauncherExitWaitMs)) {
      WriteLogFmt("(오류)실행프로세스가 종료되지 않았습니다. 설치하지 않습니다. PROCESSS=%S",
                  {name});
      return false;
    }
    FLauncherEnded = true;
    return true;
  } catch (const std::exception& e) {
    WriteLogFmt("(오류) 프로세스 확인 Exception=%s", {std::string(e.what())});
    return false;
  }
}

}  // namespace lumo
