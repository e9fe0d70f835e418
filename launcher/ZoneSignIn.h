// The zone sign-in: the two requests to the zone API, their addresses and
// body, and the area that makes the attempts and keeps what they read (the
// form's AuthenticateZone runs one with the launcher log).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "Common/LogWriter.h"
#include "net/RestClient.h"
#include "sys/Env.h"

namespace lumo {

// What the sign-in reads from the zone API, and its attempt counter. The
// launcher form reaches each of them under its own name.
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

// What the panel does once step 1 has named the café.
class ZoneSignInPanel {
 public:
  virtual ~ZoneSignInPanel() = default;
  // Shows the café's name and arms the one-shot version check; runs before
  // step 2 is sent.
  virtual void ZoneRecognised() = 0;
};

// The sign-in area: the zone API client, the values read and the outcome of
// the last attempt.
class ZoneSignIn {
 public:
  // `client` carries the zone API's requests (the Accept headers are set
  // here); `clock` times an attempt; `panel` hears of a read step 1.
  ZoneSignIn(std::unique_ptr<net::HttpClient> client, sys::Clock& clock, ZoneSignInPanel& panel);

  // One attempt of both steps, logged into `log`; true when both succeeded,
  // which is also kept in FIsLumoZone. Never raises: every failure ends in
  // false with its log lines. Values are written as they are read and stay
  // when a later read fails; FIsTokkaComic keeps its former value when step 1
  // fails before it.
  bool AuthenticateZone(TLogFile& log);

  net::RestClient& Client() { return restClientAuth_; }

  ZoneSignInValues values;
  bool FIsLumoZone = false;  // the last attempt's outcome

 private:
  bool Attempt(TLogFile& log);

  net::RestClient restClientAuth_;
  sys::Clock& clock_;
  ZoneSignInPanel& panel_;
};

}  // namespace lumo
