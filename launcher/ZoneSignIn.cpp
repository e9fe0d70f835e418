/*
 * Signs a café in with two requests to the zone API and keeps what the replies hold. The first
 * reply names the café, and its zone id goes into the body of the second request, whose reply
 * brings the user number, the credential and the age; so the steps cannot be swapped. Both steps
 * share one REST client, whose base URL is set anew before each request. Every attempt writes into
 * the same values, so what an earlier one read stays until it is overwritten.
 */
#include "launcher/ZoneSignIn.h"

#include "Common/ErrorText.h"
#include "Common/StringUtils.h"
#include "base/TextUtils.h"
#include "launcher/MaskSecrets.h"
#include "lumo/Settings.h"
#include "net/JsonFields.h"

namespace lumo {

// The parts are joined as they are, without encoding, so a caller must pass text that already fits
// a URL.
std::string ZoneApiAddress(std::string_view path, std::string_view device,
                           std::string_view lumozone) {
  std::string url = "http://";
  url += settings::kZoneApiHost;
  url += path;
  url += "?apikey=";
  url += settings::kZoneApiKey;
  url += "&credential=none&device=";
  url += device;
  url += "&partner=lumo&lumozone=";
  url += lumozone;
  url += "&region=kor&drm=wm&targetage=auto";
  return url;
}

std::string ZoneCheckUrl() { return ZoneApiAddress("/lumozone", "pc", "none"); }

std::string ZoneLoginUrl() { return ZoneApiAddress("/lumozone/login", "pc", "none"); }

std::string ZoneLoginBody(std::string_view zoneId) {
  // Encoded values hold only letters, digits and "-._%": nothing to escape in JSON.
  return "{\"lumozoneid\":\"" + EncodeQueryValue(zoneId) + "\",\"pincode\":\"" +
         EncodeQueryValue("") + "\"}";
}

ZoneSignIn::ZoneSignIn(std::unique_ptr<net::HttpClient> client, sys::Clock& clock,
                       ZoneSignInPanel& panel)
    : restClientAuth_(std::move(client), kZoneApiAccept, kZoneApiAcceptCharset),
      clock_(clock),
      panel_(panel) {}

bool ZoneSignIn::AuthenticateZone(TLogFile& log) {
  FIsLumoZone = Attempt(log);
  return FIsLumoZone;
}

// Failures are caught at two levels. The inner block handles a first reply that cannot be used,
// with a single log line; the outer one handles a failed request of either step and a bad second
// reply, and logs status and exception too.
bool ZoneSignIn::Attempt(TLogFile& log) {
  ZoneSignInValues& v = values;
  ++v.FTryCntAuth;
  bool result = false;
  // The difference is taken modulo 2^32: a start of 4294967290 and an end of 10 give 16 ms.
  const uint32_t start = clock_.TickCount();
  net::RestClient& rest = restClientAuth_;
  try {
    rest.SetBaseURL(ZoneCheckUrl());
    log.Msg("1차 인증 대상 URL:%s", {MaskSecrets(rest.BaseURL(), v.FKEY_Credential)}, tLvDebug);
    rest.Execute("GET");

    try {
      const net::JsonTable reply = net::ReadJsonObject(rest.Response().Content);
      v.FKEY_Lumozoneid = reply.Field("lumozoneid");
      v.FKEY_AgencyName = reply.Field("agencyname");
      // Optional: a reply without it is a café of the default type.
      v.FKEY_LumoZoneType = reply.HasField("lumozonetype") ? reply.Field("lumozonetype") : "pcbang";
      // A value that is empty once trimmed counts as missing. Any other value is kept untrimmed.
      if (TrimControls(v.FKEY_LumoZoneType).empty()) v.FKEY_LumoZoneType = "pcbang";
      log.Msg("서버 인증 LUMOZONETYPE :%s", {v.FKEY_LumoZoneType}, tLvDebug);

      v.FIsTokkaComic = SameTextAscii(TrimControls(reply.Field("isTokkacomic")), "Y");
      log.Msg("서버 인증 Comic 여부:[%s]", {std::string(v.FIsTokkaComic ? "True" : "False")},
              tLvInfo);
      log.Msg("1차 인증 완료.", tLvInfo);
      // Still inside the inner try: an exception thrown by the panel also ends the attempt before
      // the login is sent.
      panel_.ZoneRecognised();
    } catch (...) {
      log.Msg("1차 서버인증 오류. HTTP ERROR MESSAGE:%s",
              {MaskSecrets(rest.Response().Content, v.FKEY_Credential)}, tLvInfo);
      return false;
    }

    rest.SetBaseURL(ZoneLoginUrl());
    log.Msg("2차 인증 대상 URL:%s", {MaskSecrets(rest.BaseURL(), v.FKEY_Credential)}, tLvDebug);
    rest.Execute("POST", ZoneLoginBody(v.FKEY_Lumozoneid));

    const net::JsonTable reply = net::ReadJsonObject(rest.Response().Content);
    v.FKEY_UNO = reply.Field("uno");
    v.FKEY_Credential = reply.Field("credential");
    v.FKEY_TargetAge = reply.Field("age");
    log.Msg("credential:%s ...", {CredentialForLog(v.FKEY_Credential)}, tLvInfo);
    log.Msg("UNO:%s", {v.FKEY_UNO}, tLvInfo);

    // Unsigned: the tick counter wraps after 49.7 days.
    const uint32_t elapsed = clock_.TickCount() - start;
    log.Msg("인증절차가 완료되었습니다." + std::to_string(v.FTryCntAuth) +
                " 번째.\r소요시간:" + std::to_string(elapsed) + "(msec)",
            tLvInfo);
    result = true;
  } catch (...) {
    // Reads the credential at the time of the call, so if the second reply delivered a new one
    // before a later read failed, the new one is masked.
    const auto masked = [&v](std::string_view text) {
      return MaskSecrets(text, v.FKEY_Credential);
    };
    const std::string message = masked(CurrentErrorMessage());
    const net::RestResponse& response = rest.Response();
    log.Msg("서버인증 오류. HTTP ERROR CODE:%d", {int64_t{response.StatusCode}}, tLvInfo);
    log.Msg("서버인증 오류. HTTP ERROR TEXT:%s", {masked(response.StatusText)}, tLvInfo);
    log.Msg("서버인증 오류. HTTP ERROR MESSAGE:%s", {masked(response.Content)}, tLvInfo);
    log.Msg("서버인증 오류. Exception:%s", {message}, tLvInfo);
    log.Msg(kLogSeparator, tLvInfo);
  }
  return result;
}

}  // namespace lumo
