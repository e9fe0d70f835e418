// The autocheck address and the choice between it and the plain page.
#include "launcher/ServicePages.h"

#include <gtest/gtest.h>

#include "lumo/Settings.h"

namespace lumo {
namespace {

const std::string kMember = std::string("https://") + settings::kMemberHost + "/lumozone/autocheck";

// The values are picked for what they do to an address: "+/=" in the credential, Hangul, a space
// and parentheses in the name, and a plain space in the type.
ZoneSignInValues SignedIn() {
  ZoneSignInValues v;
  v.FKEY_UNO = "1234567";
  v.FKEY_Credential = "AbCdEfGhIjKl+/=";
  v.FKEY_AgencyName = "루모 PC방 (본점)";
  v.FKEY_LumoZoneType = "pc bang";
  v.FIsTokkaComic = true;
  return v;
}

TEST(ServicePages, AutocheckAddressCarriesTheSixKeysInOrder) {
  const std::string target = ServicePage("/vod/index.html");
  EXPECT_EQ(target, std::string("https://") + settings::kServiceHost + "/vod/index.html");
  const std::string encodedTarget = "https%3A%2F%2F127.0.0.1%3A18080%2Fvod%2Findex.html";
  // The encoded literal above spells out host and port, so another host in the settings stops the
  // test here instead of in a long address comparison.
  ASSERT_EQ(std::string(settings::kServiceHost), "127.0.0.1:18080");

  ZoneSignInValues v = SignedIn();
  const ServicePageOpen open = ServicePageFor(true, v, target);
  // Two encodings meet in one address: a space becomes "+" in agencyname but "%20" in
  // lumozonetype, and the credential's "+/=" becomes "%2B%2F%3D".
  EXPECT_EQ(open.address,
            kMember + "?uno=1234567&credential=AbCdEfGhIjKl%2B%2F%3D&targetUrl=" + encodedTarget +
                "&isTokkacomic=Y&agencyname=%EB%A3%A8%EB%AA%A8+PC%EB%B0%A9+(%EB%B3%"
                "B8%EC%A0%90)&lumozonetype=pc%20bang");
  // The log shows the credential's first ten characters only, and that it was cut.
  EXPECT_EQ(open.logged, kMember +
                             "?uno=1234567&credential=AbCdEfGhIj ...&targetUrl=" + encodedTarget +
                             "&isTokkacomic=Y&agencyname=%EB%A3%A8%EB%AA%A8+PC%EB%B0%A9+(%EB%B3%"
                             "B8%EC%A0%90)&lumozonetype=pc%20bang");

  // Empty values keep their keys, giving "uno=&credential=", and a false comic flag is sent as N
  // rather than left out.
  v.FIsTokkaComic = false;
  v.FKEY_UNO.clear();
  v.FKEY_Credential.clear();
  EXPECT_EQ(AutocheckAddress(v, ComicPage()),
            kMember +
                "?uno=&credential=&targetUrl=https%3A%2F%2F127.0.0.1%3A18080"
                "&isTokkacomic=N&agencyname=%EB%A3%A8%EB%AA%A8+PC%EB%B0%A9+(%EB%B3%B8%EC%A0%"
                "90)&lumozonetype=pc%20bang");
}

// The filled-in sign-in values play no part when the first argument is false, and with no
// credential in the address the logged text equals it.
TEST(ServicePages, NotAnAffiliateOpensThePageItself) {
  const ServicePageOpen open = ServicePageFor(false, SignedIn(), ServicePage(""));
  EXPECT_EQ(open.address, std::string("https://") + settings::kServiceHost);
  EXPECT_EQ(open.logged, open.address);
  EXPECT_EQ(ZoneHomePage(), std::string("https://") + settings::kZoneHomeHost);
}

}  // namespace
}  // namespace lumo
