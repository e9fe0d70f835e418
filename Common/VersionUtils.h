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

// The four numbers of a version text as IsLatestVersion reads them: trimmed,
// cut at every ".", a piece that is not a signed 32-bit number counting as 0;
// nullopt unless there are exactly four pieces.
std::optional<std::vector<int32_t>> VersionNumbers(const std::string& text);

// The user agent both programs send when they fetch the version file.
inline constexpr char kVersionCheckUserAgent[] =
    "Mozilla/5.0 (Windows NT 10.0; WOW64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/55.0.2883.87 Safari/537.36";

// "http://" + the distribution host + "/pcbang/lz_launcher.ini".
std::string ServerVersionUrl();

// Where a version operation writes its lines (already formatted).
using VersionLog = std::function<void(const std::string& line)>;

// The version in a version file's bytes: a byte-order mark selects UTF-8 or
// UTF-16 (LE or BE), otherwise the bytes are in the ANSI code page; the first
// line (ended by CR, LF or CR LF) is name=value and the version is the text
// after its first "=", trimmed of blanks and control characters. nullopt when
// the text has no line at all (an empty file); "" when the first line has no
// "=" or no value.
std::optional<std::string> ParseServerVersion(std::string_view bytes, sys::AnsiCodePage& ansi);

// Fetches the version file with `http` and parses it. Logs "(정보)서버 버전:%s"
// when the file has a first line (also when the version is empty), or
// "(오류)서버 버전확인. Exception=%s" when the request fails (no connection,
// an error status, a broken transfer). Empty result on any failure; never raises.
// `fileBytes`, when given, receives the whole file as it came (empty on a
// failure), for the lines after the first.
std::string GetServerVersion(net::HttpClient& http, sys::AnsiCodePage& ansi, const std::string& url,
                             const VersionLog& log, std::string* fileBytes = nullptr);

// True when `local` counts as current against `server`. Both are trimmed, cut
// at every "." into exactly four pieces (else the side is invalid: logged,
// and the answer is true) and compared as signed 32-bit numbers, a piece that
// is not one counting as 0. False only when the server is greater at the first
// position that differs; then "(정보)서버에 최신버전이 있습니다. ..." is logged.
bool IsLatestVersion(const std::string& local, const std::string& server, const VersionLog& log);

}  // namespace lumo
