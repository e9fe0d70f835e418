// The pages the panel's buttons open, and the member autocheck address that
// signs a guest of an affiliate café in on the way to the page.
#pragma once

#include <string>
#include <string_view>

#include "launcher/ZoneSignIn.h"

namespace lumo {

// The targets of the buttons (https, a host from the settings, a path).
std::string ZoneHomePage();                      // the zone logo (help) button
std::string ServicePage(std::string_view path);  // "" for the home button, "/vod/index.html", ...
std::string ComicPage();

// The member autocheck address for `target`: https, the member host,
// "/lumozone/autocheck", and the query uno, credential, targetUrl,
// isTokkacomic, agencyname, lumozonetype in that order. agencyname is
// URLEncode'd, isTokkacomic is "Y" or "N", the others EncodeQueryValue'd.
std::string AutocheckAddress(const ZoneSignInValues& values, std::string_view target);

// What opening a service page does: the address handed to the browser and
// the one written to the log (MaskSecrets: a credential longer than ten
// characters shows its first ten and " ...").
struct ServicePageOpen {
  std::string address;
  std::string logged;
};
// An affiliate café goes through the autocheck address, any other PC to the
// target itself.
ServicePageOpen ServicePageFor(bool isLumoZone, const ZoneSignInValues& values,
                               std::string_view target);

}  // namespace lumo
