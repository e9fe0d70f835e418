// The café's cache server: a caching proxy on the café's own server that
// keeps the versioned packages of the distribution host (/pcbang/v/...), so
// that a hundred PCs updating at once cause one download. LUMOSetup.exe
// /CACHE=<address> writes its address into LUMOUPdate.ini beside the
// programs:
//
//   [cache]
//   address=http://server:8080/
//
// The cache is trusted for nothing: what comes through it is checked against
// the sizes, digests and signatures the version file announces, as anything
// from the distribution host is.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "sys/Env.h"

namespace lumo {

// The setting's file, in the install folder.
inline constexpr char kCacheSettingFile[] = "LUMOUPdate.ini";
// A larger file is no setting of ours and is not read.
inline constexpr uint64_t kMaxCacheSettingBytes = 64 * 1024;

// The one form of a cache address the updater and the setup accept:
// "http://" (any letter case), a host, an optional ":port" and an optional
// "/", nothing else. The host is a name of letters, digits, "-" and "." (at
// most 253 characters; labels of 1 to 63 characters that neither begin nor
// end with "-") or, when its last label is all digits, an IPv4 address of
// four decimal numbers 0 to 255; the port is 1 to 65535. Numbers have no
// leading zero. So no user name, path, query, fragment, IPv6 literal or
// blank. Answers "http://" + host [+ ":" + port] + "/", the host and port as
// given; nullopt for anything else. LUMOSetup.nsi's CheckCacheAddress is the
// same rule.
std::optional<std::string> NormaliseCacheAddress(std::string_view value);

// The cache address of `installFolder` (with or without its trailing
// backslash): the value of "address=" in section "[cache]" of
// LUMOUPdate.ini there (section and key names in any letter case, blanks
// around names and values, a UTF-8 byte order mark, ";" and "#" comment lines
// and LF or CR LF line ends allowed; the first such line counts), normalised.
// nullopt, and nothing logged, when there is no file, no such line or an
// empty value. nullopt and one "(오류)" line through `log` when the value is
// not a cache address (the value, cut to 200 characters, in the line), the
// file is larger than kMaxCacheSettingBytes or cannot be read. Never raises.
std::optional<std::string> ReadCacheAddress(sys::FileSystem& files,
                                            const std::string& installFolder,
                                            const std::function<void(const std::string&)>& log);

// Whether the café turned the updater's and the launcher's reports off in
// LUMOUPdate.ini of `installFolder`, read as ReadCacheAddress reads it:
//
//   [reports]
//   send=0
//
// Any other value, no such line, or a file that cannot be read leaves them
// on (as the signed lines ask). Logs nothing: a file that cannot be read is
// logged by ReadCacheAddress. Never raises.
bool ReportsTurnedOff(sys::FileSystem& files, const std::string& installFolder);

// The address of the distribution host's `path` ("/pcbang/v/4.0.3.17/
// lz_launcher.zip") on the cache server `cacheAddress` (as
// NormaliseCacheAddress answers it): "http://server:8080/pcbang/v/...".
std::string CacheUrl(std::string_view cacheAddress, std::string_view path);

}  // namespace lumo
