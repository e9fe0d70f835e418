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

// The mask that stands for the API key in the log.
inline constexpr char kApiKeyMask[] = "********";

// The credential as the log shows it: its first ten characters.
std::string CredentialForLog(std::string_view credential);

// Text from outside (a reply's body or status text, an address, an error's
// message) as every log line that quotes it must show it:
// - the value of every "credential" member or parameter (the name in any
//   case, followed by ":" or "=", the value quoted or bare) that is longer
//   than ten characters becomes its first ten characters and " ...". The
//   text is searched as text, so a reply that is not valid JSON, an HTML page
//   or a JSON text inside a string is masked too;
// - the value of every "apikey" member or parameter becomes kApiKeyMask, and
//   so does the API key itself wherever it occurs (in any case);
// - `credential`, the sign-in's own when it is known, is cut the same way
//   wherever else it occurs.
// Values of ten characters or fewer ("credential=none") stay as they are.
std::string MaskSecrets(std::string_view text, std::string_view credential = {});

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
