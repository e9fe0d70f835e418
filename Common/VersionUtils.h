// Version numbers of both programs: the file version of an executable, the
// server's published version and the rule that compares the two.
//
// The server operations are free functions that take what differs between the
// launcher and the updater (the HTTP client, the address, where log lines go);
// each program's form wraps them in its own GetServerVersion/IsLatestVersion.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "net/HttpClient.h"
#include "sys/Env.h"
#include "sys/FileVersionApi.h"

namespace lumo {

// The FileVersion string of the file's version resource, read under the first
// entry of its translation table ("StringFileInfo\<lang><cp>\FileVersion",
// eight upper-case hex digits). Returned as stored, not trimmed. Empty when
// the file is missing, has no resource, no translation or no FileVersion under
// the first translation. Never raises, logs nothing.
std::string GetFileVersion(sys::FileVersionApi& api, const std::string& path);

// The same reading of a block already in hand (the executable's bytes may
// come from elsewhere than a file): nullopt when the block has no
// translation or no FileVersion under the first one.
std::optional<std::string> FirstTranslationFileVersion(const sys::VersionBlock& block);
// Any string value under the first translation, e.g. "ProductName".
std::optional<std::string> FirstTranslationString(const sys::VersionBlock& block,
                                                  std::string_view name);

// The four numbers of a version text as IsLatestVersion reads them, leniently
// (line 1 of the version file and a program's FileVersion are read so):
// trimmed, cut at every ".", a piece that is not a signed 32-bit number
// counting as 0; nullopt unless there are exactly four pieces. Versions read
// from signed or archived data are read strictly instead
// (updater/package/DottedVersion.h).
std::optional<std::vector<int32_t>> LenientVersionNumbers(const std::string& text);

// The user agent both programs send when they fetch the version file.
inline constexpr char kVersionCheckUserAgent[] =
    "Mozilla/5.0 (Windows NT 10.0; WOW64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/55.0.2883.87 Safari/537.36";

// "http://" + the distribution host + "/pcbang/lz_launcher.ini".
std::string ServerVersionUrl();

// Where a version operation writes its lines (already formatted).
using VersionLog = std::function<void(const std::string& line)>;

// Line 1 of a version file.
struct FirstLine {
  // The text after its first "=", trimmed of blanks and control characters;
  // "" when the line has no "=" or no value.
  std::string version;
  // Where the next line begins, in bytes of the file: just past line 1's
  // line end (CR, LF or CR LF); the file's size when line 1 has none.
  size_t next = 0;
};

// Line 1 of a version file's bytes: a byte-order mark selects UTF-8 or UTF-16
// (LE or BE), otherwise the bytes are in the ANSI code page; the first line
// (ended by CR, LF or CR LF) is name=value. nullopt when the text has no line
// at all (an empty file).
std::optional<FirstLine> ParseServerVersion(std::string_view bytes, sys::AnsiCodePage& ansi);

// The version file as GetServerVersion fetched it: line 1's version, and the
// file's bytes with the place where line 1 ended, for the lines after it.
struct ServerVersionFile {
  // Empty on any failure, for an empty file and for a line 1 without a value.
  std::string version;
  // The whole file as it came; empty when the request failed.
  std::string bytes;
  // Where the lines after line 1 begin in `bytes` (FirstLine::next); the
  // size of `bytes` when there are none.
  size_t next = 0;
};

// Fetches the version file with `http` and reads its line 1. Logs
// "(정보)서버 버전:%s" when the file has a first line (also when the version
// is empty), or "(오류)서버 버전확인. Exception=%s" when the request fails
// (no connection, an error status, a broken transfer). Never raises.
ServerVersionFile GetServerVersion(net::HttpClient& http, sys::AnsiCodePage& ansi,
                                   const std::string& url, const VersionLog& log);

// True when `local` counts as current against `server`. Both are trimmed, cut
// at every "." into exactly four pieces (else the side is invalid: logged,
// and the answer is true) and compared as signed 32-bit numbers, a piece that
// is not one counting as 0. False only when the server is greater at the first
// position that differs; then "(정보)서버에 최신버전이 있습니다. ..." is logged.
bool IsLatestVersion(const std::string& local, const std::string& server, const VersionLog& log);

}  // namespace lumo
