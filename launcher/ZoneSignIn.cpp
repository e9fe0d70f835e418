#include "launcher/ZoneSignIn.h"

#include <algorithm>
#include <optional>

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

std::string ZoneLoginUrl() { return ZoneApiAddress("/lumozone/login", "pc", "none"); }

std::string ZoneLoginBody(std::string_view zoneId) {
  // Encoded values hold only letters, digits and "-._%": nothing to escape in JSON.
  return "{\"lumozoneid\":\"" + EncodeQueryValue(zoneId) + "\",\"pincode\":\"" +
         EncodeQueryValue("") + "\"}";
}

namespace {

constexpr size_t kCredentialShown = 10;

bool IsNameChar(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Where the value of a member or parameter lies: [begin, end) without its quotes.
struct ValueSpan {
  size_t begin, end;
};

// The value after a name that ends at `pos`: past the name's closing quote
// (escaped or not) and blanks, a ":" or "=", blanks, then a string in
// "...", \"...\" or '...' (to its closing quote, or the end of the text), or a
// bare value up to the next delimiter. nullopt when no ":" or "=" follows.
std::optional<ValueSpan> ValueAfterName(std::string_view text, size_t pos) {
  size_t i = pos;
  while (i < text.size() && (text[i] == '"' || text[i] == '\'' || text[i] == '\\')) ++i;
  while (i < text.size() && IsBlank(text[i])) ++i;
  if (i >= text.size() || (text[i] != ':' && text[i] != '=')) return std::nullopt;
  ++i;
  while (i < text.size() && IsBlank(text[i])) ++i;
  const std::string_view rest = text.substr(i);
  size_t begin = i, end;
  if (rest.starts_with("\\\"")) {
    begin = i + 2;
    end = text.find("\\\"", begin);
  } else if (rest.starts_with('"')) {
    begin = i + 1;
    for (end = begin; end < text.size() && text[end] != '"'; ++end)
      if (text[end] == '\\') ++end;  // an escaped character, a quote included
  } else if (rest.starts_with('\'')) {
    begin = i + 1;
    end = text.find('\'', begin);
  } else {
    end = text.find_first_of("&#,;}] \t\r\n\"'<>", begin);
  }
  return ValueSpan{begin, std::min(end, text.size())};
}

std::string CutCredential(std::string_view value) {
  if (Utf16Length(value) <= kCredentialShown) return std::string(value);
  return CredentialForLog(value) + " ...";
}

// Every occurrence of `what` in `text`, compared without regard to ASCII
// case, replaced by `with`.
void ReplaceAll(std::string& text, std::string_view what, std::string_view with) {
  if (what.empty()) return;
  const std::string lower = AsciiLower(text), needle = AsciiLower(std::string(what));
  std::string out;
  size_t copied = 0;
  for (size_t at = lower.find(needle); at != std::string::npos;
       at = lower.find(needle, at + needle.size())) {
    out.append(text, copied, at - copied);
    out += with;
    copied = at + needle.size();
  }
  if (copied == 0) return;
  out.append(text, copied);
  text = std::move(out);
}

}  // namespace

std::string MaskSecrets(std::string_view text, std::string_view credential) {
  static constexpr std::string_view kCredential = "credential", kApiKey = "apikey";
  const std::string lower = AsciiLower(std::string(text));
  std::string out;
  size_t copied = 0;
  // The next occurrence of each name at or after the scan position.
  size_t nextCredential = lower.find(kCredential), nextKey = lower.find(kApiKey);
  while (nextCredential != std::string::npos || nextKey != std::string::npos) {
    const bool isKey = nextKey < nextCredential;
    const size_t at = isKey ? nextKey : nextCredential;
    const size_t nameEnd = at + (isKey ? kApiKey : kCredential).size();
    std::optional<ValueSpan> value;
    if ((at == 0 || !IsNameChar(text[at - 1])) &&
        (nameEnd == text.size() || !IsNameChar(text[nameEnd])))
      value = ValueAfterName(text, nameEnd);
    size_t from = at + 1;
    if (value) {
      out.append(text.substr(copied, value->begin - copied));
      const std::string_view shown = text.substr(value->begin, value->end - value->begin);
      out += isKey ? std::string(kApiKeyMask) : CutCredential(shown);
      copied = from = value->end;
    }
    if (nextCredential < from) nextCredential = lower.find(kCredential, from);
    if (nextKey < from) nextKey = lower.find(kApiKey, from);
  }
  out.append(text.substr(copied));
  ReplaceAll(out, settings::kZoneApiKey, kApiKeyMask);
  if (Utf16Length(credential) > kCredentialShown)
    ReplaceAll(out, credential, CutCredential(credential));
  return out;
}

std::string CredentialForLog(std::string_view credential) { return Utf16Prefix(credential, 10); }

ZoneSignIn::ZoneSignIn(std::unique_ptr<net::HttpClient> client, sys::Clock& clock,
                       ZoneSignInPanel& panel)
    : restClientAuth_(std::move(client), kZoneApiAccept, kZoneApiAcceptCharset),
      clock_(clock),
      panel_(panel) {}

bool ZoneSignIn::AuthenticateZone(TLogFile& log) {
  FIsLumoZone = Attempt(log);
  return FIsLumoZone;
}

bool ZoneSignIn::Attempt(TLogFile& log) {
  ZoneSignInValues& v = values;
  ++v.FTryCntAuth;
  bool result = false;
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
      if (TrimControls(v.FKEY_LumoZoneType).empty()) v.FKEY_LumoZoneType = "pcbang";
      log.Msg("서버 인증 LUMOZONETYPE :%s", {v.FKEY_LumoZoneType}, tLvDebug);

      v.FIsTokkaComic = SameTextAscii(TrimControls(reply.Field("isTokkacomic")), "Y");
      log.Msg("서버 인증 Comic 여부:[%s]", {std::string(v.FIsTokkaComic ? "True" : "False")},
              tLvInfo);
      log.Msg("1차 인증 완료.", tLvInfo);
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
