/*
 * Builds the https addresses behind the panel's buttons. For an affiliate café, ServicePageFor
 * wraps the target in the autocheck address and pairs it with a masked copy for the log.
 */
#include "launcher/ServicePages.h"

#include "Common/StringUtils.h"
#include "launcher/MaskSecrets.h"
#include "lumo/Settings.h"

namespace lumo {

std::string ZoneHomePage() { return std::string("https://") + settings::kZoneHomeHost; }

std::string ServicePage(std::string_view path) {
  return std::string("https://") + settings::kServiceHost + std::string(path);
}

std::string ComicPage() { return std::string("https://") + settings::kComicHost; }

std::string AutocheckAddress(const ZoneSignInValues& v, std::string_view target) {
  std::string url = std::string("https://") + settings::kMemberHost + "/lumozone/autocheck";
  url += "?uno=" + EncodeQueryValue(v.FKEY_UNO);
  url += "&credential=" + EncodeQueryValue(v.FKEY_Credential);
  // Encoded, so that a '?' or '&' inside the target stays part of this one value.
  url += "&targetUrl=" + EncodeQueryValue(target);
  url += std::string("&isTokkacomic=") + (v.FIsTokkaComic ? "Y" : "N");
  url += "&agencyname=" + URLEncode(std::string_view(v.FKEY_AgencyName));
  url += "&lumozonetype=" + EncodeQueryValue(v.FKEY_LumoZoneType);
  return url;
}

ServicePageOpen ServicePageFor(bool isLumoZone, const ZoneSignInValues& values,
                               std::string_view target) {
  if (!isLumoZone) return {std::string(target), std::string(target)};
  std::string address = AutocheckAddress(values, target);
  // The masked copy has to be made before the address is moved into the result, which leaves the
  // string unspecified.
  std::string logged = MaskSecrets(address);
  return {std::move(address), std::move(logged)};
}

}  // namespace lumo
