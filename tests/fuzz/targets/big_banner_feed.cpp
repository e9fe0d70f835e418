// The big-banner list: the reply read as rows at top_list[0].bottom_list,
// and a whole attempt of the feed with it (banners named "p/1.png",
// "p/1.gif" or "p/1.jpg" download a real picture).
#include <string>

#include "FuzzJson.h"
#include "launcher/BannerFeeds.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace lumo;
  if (size > fuzz::kMaxReplyBytes) return 0;
  const std::string reply(fuzz::AsText(data, size));
  try {
    fuzz::ReadEveryField(net::ReadJsonRows(reply, "top_list[0].bottom_list"));
  } catch (const net::JsonReadError&) {
  }

  // A quarter of the panel's banner: resampling every picture to the full
  // size takes most of a second under the sanitizers.
  constexpr int kWidth = 88, kHeight = 49;
  fuzz::Hosts hosts;
  hosts.Reply(BigBannerUrl(), reply);
  struct Panel : BannerPanel {
    PageIndicator Dots() override { return {kWidth, kHeight, ImgS, imgN}; }
    void ShowBanner(const gfx::Bitmap& b) override {
      fuzz::Require(b.Width() == kWidth && b.Height() == kHeight,
                    "a banner not of the banner's size");
      ++shown;
    }
    void ShowPromo(const gfx::Bitmap&, const std::string&) override {}
    const gfx::Bitmap ImgS{6, 7, 0xFF1351F9u}, imgN{6, 7, 0xFFFFFFFFu};
    int shown = 0;
  } panel;
  BannerFeeds feeds(hosts.RestClient(), hosts.http, hosts.env.clock, panel);
  const bool done = feeds.LoadBannerList(hosts.log);
  const int32_t tries = feeds.FTryCntDownLoad;
  const TBannerList& list = feeds.FBannerList;
  const TImageSlideQueue& queue = feeds.FSlideQueue;
  const int shown = panel.shown;
  fuzz::Require(tries == 1, "the attempt was not counted once");
  fuzz::Require(queue.Count() <= list.Count(), "more pictures than banners");
  fuzz::Require(!done || shown == (queue.Count() > 0 ? 1 : 0), "shown without a picture");
  for (int i = 0; i < list.Count(); ++i) {
    const TBanner& banner = list.GetBanner(i);
    fuzz::Require(Utf16Length(banner.ImageURL()) <= 7 + net::kMaxFieldUnits &&
                      Utf16Length(banner.LinkURL()) <= 7 + net::kMaxFieldUnits,
                  "a banner address longer than its field");
  }
  return 0;
}
