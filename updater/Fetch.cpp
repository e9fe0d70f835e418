#include "updater/Fetch.h"

#include <lumo/Settings.h>

#include <memory>

#include "updater/CacheSetting.h"
#include "updater/RemoteFileSize.h"
#include "updater/package/Failure.h"
#include "updater/package/PackageVerifier.h"
#include "updater/package/Sha256.h"

namespace lumo {

using package::Failure;
using package::FailureKind;
using package::FailureStep;

void LogFmt(const RunLog& log, const std::string& format,
            const std::vector<FormatArg>& args) noexcept {
  try {
    if (auto line = FormatChecked(format, args)) log(*line);
  } catch (...) {  // the log writer's failure stops nothing
  }
}

std::string DistUrl(const std::string& path) {
  return std::string("http://") + settings::kDistHost + path;
}

std::string PackageUrl() { return DistUrl(kFixedPackagePath); }

std::string FormatElapsed(uint32_t milliseconds) {
  const uint32_t seconds = milliseconds / 1000;
  return Format("%.2d분 %.2d 초", (seconds / 60) % 60, seconds % 60).value_or("");
}

void CheckPublishedFile(std::string_view bytes, const package::PublishedFile& expected) {
  if (bytes.size() != expected.size) {
    throw Failure(FailureKind::kRefused, FailureStep::kPublishedFile,
                  "the file is " + std::to_string(bytes.size()) + " bytes, not the announced " +
                      std::to_string(expected.size));
  }
  if (package::Sha256(bytes) != expected.sha256) {
    throw Failure(FailureKind::kRefused, FailureStep::kPublishedFile,
                  "the file's SHA-256 is not the announced " + package::Sha256Hex(expected.sha256));
  }
}

Fetcher::Fetcher(Seams seams, RunLog log, std::string tmpFile)
    : seams_(std::move(seams)), log_(std::move(log)), tmpFile_(std::move(tmpFile)) {}

int32_t Fetcher::ProbeSize(const std::string& url) {
  try {
    const int32_t size = GetRemoteFileSize(seams_.http(), url);
    LogFmt(log_, "(정보)서버 파일크기:%d", {int64_t{size}});
    return size;
  } catch (const Failure& e) {
    LogFmt(log_, "(오류)FileSize 확인:%s", {std::string(e.what())});
    return kFallbackFileSize;
  }
}

std::string Fetcher::FetchFile(const std::string& path,
                               const std::optional<package::PublishedFile>& expected,
                               const std::optional<std::string>& cache, uint32_t started) {
  const std::string url = DistUrl(path);
  try {
    seams_.files.CreateDirectories(tmpFile_.substr(0, tmpFile_.rfind('\\')));
  } catch (const sys::FileError&) {
    // Creating the file there fails in turn and is what the log reports.
  }
  // The cache is trusted for nothing the signed size and digest do not prove;
  // the fixed address never goes through it.
  if (cache && expected) {
    const std::string cacheUrl = CacheUrl(*cache, path);
    try {
      return FetchFrom(cacheUrl, url, expected, started);
    } catch (const Failure& e) {
      if (e.Step() != FailureStep::kSession)
        LogFmt(log_, "(정보)캐시 서버에서 받지 못해 배포 서버에서 받습니다. URL=%s 사유=%s",
               {cacheUrl, std::string(e.what())});
    }
  }
  try {
    return FetchFrom(url, url, expected, started);
  } catch (const Failure& e) {
    if (e.Step() != FailureStep::kDownload) throw;
    throw Failure(e.Kind(), e.Step(), "URL=" + url + " Exception=" + e.what());
  }
}

// Downloads `from` into the temporary file and reads it back, checked against
// what the version file announced.
std::string Fetcher::FetchFrom(const std::string& from, const std::string& hostUrl,
                               const std::optional<package::PublishedFile>& expected,
                               uint32_t started) {
  DownloadToFile(from, tmpFile_, expected ? expected->size : maxDownloadBytes);
  if (from == hostUrl) {
    LogFmt(log_, "(정보)다운로드 소요시간:%s", {FormatElapsed(seams_.clock.TickCount() - started)});
  }
  if (!seams_.files.FileExists(tmpFile_)) {
    throw Failure(FailureKind::kNetwork, FailureStep::kSession, "no HTTP session");
  }
  std::string bytes = package::ReadPackageFile(seams_.files, tmpFile_);
  if (expected) CheckPublishedFile(bytes, *expected);
  return bytes;
}

net::HttpRequest Fetcher::DownloadRequest(const std::string& address, uint64_t maxBytes) {
  net::HttpRequest request = net::HttpRequest::Of("GET", address);
  request.userAgent = seams_.userAgent;
  // An error page is saved like a package; the package check refuses it.
  request.statusRule = net::StatusRule::kAnyStatus;
  request.maxBodyBytes = maxBytes;
  request.readSize = kDownloadBlock;
  request.afterRead = seams_.afterRead;
  return request;
}

void Fetcher::DownloadToFile(const std::string& address, const std::string& file,
                             uint64_t maxBytes) {
  sys::FileSystem& files = seams_.files;
  net::HttpRequest request = DownloadRequest(address, maxBytes);
  // The file is made once the answer is there, and takes the body as it comes.
  std::unique_ptr<sys::WritableFile> out;
  auto open = [&] {
    if (!out) out = files.CreateForWriting(file);
  };
  request.onBody = [&](std::string_view block) {
    open();
    out->Write(block);
  };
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
    seams_.http().Send(request);
    open();  // an empty body is an empty file
    out.reset();
    return;
  } catch (const net::HttpError& e) {
    discard();
    if (e.Step() == net::HttpStep::kOpen) return;  // no session: nothing downloaded, nothing raised
    const bool unopened = e.Step() == net::HttpStep::kConnect || e.Step() == net::HttpStep::kSend;
    // Otherwise a redirect not followed, a failed read, a time limit, a broken body.
    throw Failure(FailureKind::kNetwork, FailureStep::kDownload,
                  unopened ? "hurl is null. cleanup." : e.what());
  } catch (const sys::FileError& e) {  // the file: created, written (a full disk)
    discard();
    throw Failure(FailureKind::kFile, FailureStep::kDownload, e.what());
  }
}

}  // namespace lumo
