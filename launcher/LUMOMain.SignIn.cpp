// The zone sign-in on the form: the attempt itself runs in ZoneSignIn.cpp
// with the form's REST client, log, tick counter and fields.
#include "launcher/LUMOMain.h"

namespace lumo {

bool TfmLUMOMain::AuthenticateZone() {
  const ZoneSignInContext context{
      *restClientAuth, *FLog, [this] { return env_.Time().TickCount(); },
      [this] { ShowAgencyName(); }, [this] { tmCheckVersion.SetEnabled(true); }};
  return lumo::AuthenticateZone(context, *this);
}

}  // namespace lumo
