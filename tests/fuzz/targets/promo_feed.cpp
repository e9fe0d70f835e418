// The promo feed: the reply read for its returnCode and as rows at
// result.list, and a whole attempt of the feed with it (an image
// "http://p/1.png", ".gif" or ".jpg" downloads a real picture).
#include <string>

#include "FuzzJson.h"
#include "launcher/banners/BannerFeeds.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace lumo;
  if (size > fuzz::kMaxReplyBytes) return 0;
  const std::string reply(fuzz::AsText(data, size));
  try {
    fuzz::ReadEveryField(net::ReadJsonObject(reply));
  } catch (const net::JsonReadError&) {
  }
  try {
    fuzz::ReadEveryField(net::ReadJsonRows(reply, "result.list"));
  } catch (const net::JsonReadError&) {
  }

  fuzz::Hosts hosts;
  hosts.Reply(PromoBannerUrl(), reply);
  int32_t tries = 0;
  int shown = 0;
  const bool done = LoadPromoBanner(
      {hosts.rest, hosts.http, hosts.log, [&] { return hosts.Tick(); }},
      {tries, [&](const gfx::Bitmap& picture, const std::string& link) {
         fuzz::CheckPicture(picture);
         fuzz::Require(Utf16Length(link) <= net::kMaxFieldUnits, "a link longer than its field");
         ++shown;
       }});
  fuzz::Require(tries == 1, "the attempt was not counted once");
  fuzz::Require(done == (shown == 1), "success and the shown picture disagree");
  return 0;
}
