// The zone sign-in: the two requests to the zone API, their addresses and
// body, and the attempt itself (the form's AuthenticateZone runs it with its
// own log, REST client and fields).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "Common/LogWriter.h"
#include "net/RestClient.h"

namespace lumo {

// What the sign-in reads from the zone API, and its attempt counter. The
// launcher form carries these as its own fields.
struct ZoneSignInValues {
  int32_t FTryCntAuth = 0;  // every call counts, failed ones included
  std::string FKEY_UNO;
  std::string FKEY_Credential;
  std::string FKEY_Lumozoneid;
  std::string FKEY_AgencyName;
  std::string FKEY_TargetAge;
  std::string FKEY_LumoZoneType;
  bool FIsTokkaComic = false;
};

// The Accept headers of the zone API client.
inline constexpr char kZoneApiAccept[] = "application/json, text/plain; q=0.9, text/html;q=0.8,";
inline constexpr char kZoneApiAcceptCharset[] = "UTF-8, *;q=0.8";
// The user agent the launcher's REST clients send.
inline constexpr char kRestUserAgent[] = "LUMOLauncher";
// The line that closes the log lines of a failed zone API or feed request.
inline constexpr char kLogSeparator[] = "-------------------------------------------------";

// An address of the zone API host (http), with the query every call carries,
// in its order: apikey, credential=none, device, partner=lumo, lumozone,
// region=kor, drm=wm, targetage=auto.
std::string ZoneApiAddress(std::string_view path, std::string_view device,
                           std::string_view lumozone);
// Step 1, the zone check (GET).
std::string ZoneCheckUrl();
// Step 2, the zone login (POST): the same query with the credential slot
// filled with "none".
std::string ZoneLoginUrl();
// The login body: {"lumozoneid":"<zone id, query-encoded>","pincode":""}.
std::string ZoneLoginBody(std::string_view zoneId);

// The address as it may be logged: the value of its apikey query parameter
// replaced by a mask, whatever that value is.
std::string MaskApiKey(std::string_view url);
inline constexpr char kApiKeyMask[] = "********";

// The credential as the log shows it: its first ten characters.
std::string CredentialForLog(std::string_view credential);

// What an attempt works with besides the values it writes.
struct ZoneSignInContext {
  net::RestClient& rest;                  // the zone API client
  TLogFile& log;                          // the launcher log
  std::function<uint32_t()> tickCount;    // the system's millisecond tick counter
  std::function<void()> showAgencyName;   // puts FKEY_AgencyName on the panel
  std::function<void()> armVersionCheck;  // enables the one-shot version check
};

// One attempt of both steps; true when both succeeded. Never raises: every
// failure ends in false with its log lines. Values are written as they are
// read and stay when a later read fails; FIsTokkaComic keeps its former
// value when step 1 fails before it.
bool AuthenticateZone(const ZoneSignInContext& context, ZoneSignInValues& values);

}  // namespace lumo
