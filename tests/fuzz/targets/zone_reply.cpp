// The zone API's replies: read as a row of fields, and both steps of a
// sign-in answered with them (the input's first NUL byte divides the two).
#include <string>

#include "FuzzJson.h"
#include "launcher/ZoneSignIn.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace lumo;
  if (size > fuzz::kMaxReplyBytes) return 0;
  const auto [check, login] = fuzz::SplitAtNul(fuzz::AsText(data, size));
  for (const std::string* reply : {&check, &login}) {
    try {
      fuzz::ReadEveryField(net::ReadJsonObject(*reply));
    } catch (const net::JsonReadError&) {
    }
  }

  fuzz::Hosts hosts;
  hosts.Reply(ZoneCheckUrl(), check);
  hosts.Reply(ZoneLoginUrl(), login);
  struct Panel : ZoneSignInPanel {
    void ZoneRecognised() override { ++shown; }
    int shown = 0;
  } panel;
  ZoneSignIn signIn(hosts.RestClient(), hosts.env.clock, panel);
  const bool signedIn = signIn.AuthenticateZone(hosts.log);
  const ZoneSignInValues& values = signIn.values;
  const int shown = panel.shown;
  fuzz::Require(values.FTryCntAuth == 1, "the attempt was not counted once");
  fuzz::Require(!signedIn || shown == 1, "signed in without showing the café's name");
  for (const std::string* value :
       {&values.FKEY_UNO, &values.FKEY_Credential, &values.FKEY_Lumozoneid, &values.FKEY_AgencyName,
        &values.FKEY_TargetAge, &values.FKEY_LumoZoneType}) {
    fuzz::Require(Utf16Length(*value) <= net::kMaxFieldUnits, "a value longer than its field");
  }
  return 0;
}
