#include "launcher/ZoneSignIn.h"

#include "Common/ErrorText.h"
#include "Common/StringUtils.h"
#include "base/TextUtils.h"
#include "base/Utf16.h"
#include "lumo/Settings.h"
#include "net/JsonFields.h"

namespace lumo {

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

std::string ZoneLoginUrl() {
  // Three fixed pieces around the credential slot.
  const std::string prefix = std::string("http://") + settings::kZoneApiHost +
                             "/lumozone/login?apikey=" + settings::kZoneApiKey + "&credential=";
  const std::string credential = "none";
  const std::string rest = "device=pc&partner=lumo&lumozone=none&region=kor&drm=wm&targetage=auto";
  return prefix + credential + "&" + rest;
}

std::string ZoneLoginBody(std::string_view zoneId) {
  // Encoded values hold only letters, digits and "-._%": nothing to escape in JSON.
  return "{\"lumozoneid\":\"" + EncodeQueryValue(zoneId) + "\",\"pincode\":\"" +
         EncodeQueryValue("") + "\"}";
}

std::string MaskApiKey(std::string_view url) {
  size_t pos = url.find('?');
  if (pos == std::string_view::npos) return std::string(url);
  std::string out(url.substr(0, ++pos));
  for (;;) {
    const size_t amp = url.find('&', pos);
    const std::string_view param = url.substr(pos, amp == std::string_view::npos ? amp : amp - pos);
    out += param.starts_with("apikey=") ? std::string("apikey=") + kApiKeyMask : std::string(param);
    if (amp == std::string_view::npos) return out;
    out += '&';
    pos = amp + 1;
  }
}

std::string CredentialForLog(std::string_view credential) { return Utf16Prefix(credential, 10); }

bool AuthenticateZone(const ZoneSignInContext& context, ZoneSignInValues& v) {
  ++v.FTryCntAuth;
  bool result = false;
  const uint32_t start = context.tickCount();
  net::RestClient& rest = context.rest;
  TLogFile& log = context.log;
  try {
    rest.SetBaseURL(ZoneCheckUrl());
    log.Msg("1차 인증 대상 URL:%s", {MaskApiKey(rest.BaseURL())}, tLvDebug);
    rest.Execute("GET");

    try {
      const net::JsonTable reply = net::ReadJsonObject(rest.Response().Content);
      v.FKEY_Lumozoneid = reply.Field("lumozoneid");
      v.FKEY_AgencyName = reply.Field("agencyname");
      // Optional: a reply without it is a café of the default type.
      v.FKEY_LumoZoneType = reply.HasField("lumozonetype") ? reply.Field("lumozonetype") : "pcbang";
      if (TrimControls(v.FKEY_LumoZoneType).empty()) v.FKEY_LumoZoneType = "pcbang";
      log.Msg("서버 인증 LUMOZONETYPE :%s", {v.FKEY_LumoZoneType}, tLvDebug);

      v.FIsTokkaComic = SameTextAscii(TrimControls(reply.Field("isTokkacomic")), "Y");
      log.Msg("서버 인증 Comic 여부:[%s]", {std::string(v.FIsTokkaComic ? "True" : "False")},
              tLvInfo);
      log.Msg("1차 인증 완료.", tLvInfo);
      context.showAgencyName();
      context.armVersionCheck();
    } catch (...) {
      log.Msg("1차 서버인증 오류. HTTP ERROR MESSAGE:%s", {rest.Response().Content}, tLvInfo);
      return false;
    }

    rest.SetBaseURL(ZoneLoginUrl());
    log.Msg("2차 인증 대상 URL:%s", {MaskApiKey(rest.BaseURL())}, tLvDebug);
    rest.Execute("POST", ZoneLoginBody(v.FKEY_Lumozoneid));

    const net::JsonTable reply = net::ReadJsonObject(rest.Response().Content);
    v.FKEY_UNO = reply.Field("uno");
    v.FKEY_Credential = reply.Field("credential");
    v.FKEY_TargetAge = reply.Field("age");
    log.Msg("credential:%s ...", {CredentialForLog(v.FKEY_Credential)}, tLvInfo);
    log.Msg("UNO:%s", {v.FKEY_UNO}, tLvInfo);

    // Unsigned: the tick counter wraps after 49.7 days.
    const uint32_t elapsed = context.tickCount() - start;
    log.Msg("인증절차가 완료되었습니다." + std::to_string(v.FTryCntAuth) +
                " 번째.\r소요시간:" + std::to_string(elapsed) + "(msec)",
            tLvInfo);
    result = true;
  } catch (...) {
    const std::string message = CurrentErrorMessage();
    const net::RestResponse& response = rest.Response();
    log.Msg("서버인증 오류. HTTP ERROR CODE:%d", {int64_t{response.StatusCode}}, tLvInfo);
    log.Msg("서버인증 오류. HTTP ERROR TEXT:%s", {response.StatusText}, tLvInfo);
    log.Msg("서버인증 오류. HTTP ERROR MESSAGE:%s", {response.Content}, tLvInfo);
    log.Msg("서버인증 오류. Exception:%s", {message}, tLvInfo);
    log.Msg(kLogSeparator, tLvInfo);
  }
  return result;
}

}  // namespace lumo
