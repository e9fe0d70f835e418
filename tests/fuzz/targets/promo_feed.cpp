// The promo feed: the reply read for its returnCode and as rows at
// result.list, and a whole attempt of the feed with it (an image
// "http://p/1.png", ".gif" or ".jpg" downloads a real picture).
#include <string>

#include "FuzzJson.h"
#include "launcher/BannerFeeds.h"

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
  struct Panel : BannerPanel {
    PageIndicator Dots() override { return {350, 196, dot, dot}; }
    void ShowBanner(const gfx::Bitmap&) override {}
    void ShowPromo(const gfx::Bitmap& picture, const std::string& link) override {
      fuzz::CheckPicture(picture);
      fuzz::Require(Utf16Length(link) <= net::kMaxFieldUnits, "a link longer than its field");
      ++shown;
    }
    const gfx::Bitmap dot{6, 7};
    int shown = 0;
  } panel;
  BannerFeeds feeds(hosts.RestClient(), hosts.http, hosts.env.clock, panel);
  const bool done = feeds.LoadPromoBanner(hosts.log);
  const int32_t tries = feeds.FTryCntAdvertiseDownLoad;
  const int shown = panel.shown;
  fuzz::Require(tries == 1, "the attempt was not counted once");
  fuzz::Require(done == (shown == 1), "success and the shown picture disagree");
  return 0;
}
