// Downloads of the update run: the size probe, the download into the
// temporary file, the check of a published file's size and digest, and the
// rule that a versioned file comes through the café's cache first and from the
// distribution host when the cache fails. Knows nothing of the form: it takes
// the seams it uses and a log sink.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "Common/Format.h"
#include "net/HttpClient.h"
#include "sys/Env.h"
#include "updater/package/Limits.h"
#include "updater/package/VersionFile.h"

namespace lumo {

// Where the run's lines go, one formatted line a call; never raises.
using RunLog = std::function<void(const std::string& line)>;
// Writes `format` with `args` through `log`; a format its arguments do not fit
// writes nothing.
void LogFmt(const RunLog& log, const std::string& format,
            const std::vector<FormatArg>& args) noexcept;

inline constexpr int32_t kFallbackFileSize = 24576;
inline constexpr uint64_t kMaxDownloadBytes = package::kMaxDownloadBytes;
inline constexpr uint32_t kDownloadBlock = 1024;
// The package of the version on line 1, where updaters of every age look.
inline constexpr char kFixedPackagePath[] = "/pcbang/lz_launcher.zip";

// "http://" + the distribution host + `path`.
std::string DistUrl(const std::string& path);
// "http://" + the distribution host + "/pcbang/lz_launcher.zip".
std::string PackageUrl();
// "nn분 ss 초": minutes and seconds of an elapsed time, hours dropped.
std::string FormatElapsed(uint32_t milliseconds);

// Throws package::Failure (refused, the published-file check) when `bytes`
// are not the size and SHA-256 the version file announced for them.
void CheckPublishedFile(std::string_view bytes, const package::PublishedFile& expected);

class Fetcher {
 public:
  struct Seams {
    // The HTTP client of the current pass.
    std::function<net::HttpClient&()> http;
    sys::FileSystem& files;
    sys::Clock& clock;
    // Sent as the download's user agent: the updater's file name.
    std::string userAgent;
    // Runs after each read of a download (the form lets its messages run).
    std::function<void()> afterRead;
  };
  // Downloads go to `tmpFile`; the caller removes it.
  Fetcher(Seams seams, RunLog log, std::string tmpFile);

  // The size probe of `url`, logged; kFallbackFileSize (and the failure
  // logged) when it fails. Never raises.
  int32_t ProbeSize(const std::string& url);
  // The download into the temporary file and the bytes read back of `path`
  // on the distribution host; the time since `started` (a tick count) is
  // logged after the host's download. With `expected` (a versioned file):
  // through the café's cache `cache` first, when one is set (one line when
  // it fails), read up to the signed size and checked against it and the
  // digest. Throws package::Failure: network from the session step when no
  // HTTP session can be opened (nothing came, nothing is logged); network or
  // file from the download ("URL=... Exception=..."); refused from the
  // published-file check or the read back.
  std::string FetchFile(const std::string& path,
                        const std::optional<package::PublishedFile>& expected,
                        const std::optional<std::string>& cache, uint32_t started);
  // Copies the resource at `address` into `file` (whatever the answer's
  // status), reading 1024-byte blocks and running `afterRead` after each
  // read. Returns without a file when no HTTP session can be opened. Throws
  // package::Failure (step download) when the address cannot be opened
  // ("hurl is null. cleanup.", or why a redirect was not followed), the file
  // cannot be created or written, a read fails, the transfer stalls or is too
  // slow, or the data passes `maxBytes`; no partial file is left then.
  void DownloadToFile(const std::string& address, const std::string& file, uint64_t maxBytes);

  // Where downloads go.
  const std::string& TempFile() const { return tmpFile_; }

  // The largest package a download accepts when no size is announced.
  uint64_t maxDownloadBytes = kMaxDownloadBytes;

 private:
  net::HttpRequest DownloadRequest(const std::string& address, uint64_t maxBytes);
  std::string FetchFrom(const std::string& from, const std::string& hostUrl,
                        const std::optional<package::PublishedFile>& expected, uint32_t started);
  Seams seams_;
  RunLog log_;
  std::string tmpFile_;
};

}  // namespace lumo
