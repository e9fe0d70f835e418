// The panel's banners on the form: the two feeds with the form's fields and
// controls, the big banner's rotation (arrows, rolling timer, the pause under
// the pointer), the clicks on both banners and the retry timer.
#include "launcher/LUMOMain.h"
#include "base/TextUtils.h"
#include "launcher/RetryTimer.h"
#include "launcher/ZoneSignIn.h"
#include "launcher/banners/BannerFeeds.h"
#include "launcher/banners/BannerRolling.h"

namespace lumo {

void TfmLUMOMain::BindBannerComponents() {
  imgBanner.OnClick = [this](ui::Control&) { imgBannerClick(); };
  imgBanner.OnMouseEnter = [this](ui::Control&) { imgBannerMouseEnter(); };
  imgBanner.OnMouseLeave = [this](ui::Control&) { imgBannerMouseLeave(); };
  imgBannerAdvertise.OnClick = [this](ui::Control&) { imgBannerAdvertiseClick(); };
  imgBannerAdvertise.OnMouseEnter = [this](ui::Control&) { imgBannerAdvertiseMouseEnter(); };
  imgBannerAdvertise.OnMouseLeave = [this](ui::Control&) { imgBannerAdvertiseMouseLeave(); };
  tmRolling.OnTimer = [this] { tmRollingTimer(); };
  tmRetry.OnTimer = [this] { tmRetryTimer(); };
  // Both feeds share one client with the zone API's request headers.
  restClientList = std::make_unique<net::RestClient>(http_.Create(kRestUserAgent), kZoneApiAccept,
                                                     kZoneApiAcceptCharset);
}

namespace {

BannerFeedContext FeedContext(net::RestClient& rest, net::HttpClientFactory& http, TLogFile& log,
                              sys::Clock& clock) {
  return {rest, http, log, [&clock] { return clock.TickCount(); }};
}

}  // namespace

bool TfmLUMOMain::LoadBannerList() {
  const PageIndicator dots{imgBanner.Width(), imgBanner.Height(), ImgS.Picture(), imgN.Picture()};
  return lumo::LoadBannerList(
      FeedContext(*restClientList, http_, *FLog, env_.Time()),
      {FTryCntDownLoad, *FBannerList, *FSlideQueue, dots,
       [this](const gfx::Bitmap& picture) { imgBanner.SetPicture(picture); }});
}

bool TfmLUMOMain::LoadPromoBanner() {
  return lumo::LoadPromoBanner(
      FeedContext(*restClientList, http_, *FLog, env_.Time()),
      {FTryCntAdvertiseDownLoad, [this](const gfx::Bitmap& picture, const std::string& link) {
         imgBannerAdvertise.SetPicture(picture);
         imgBannerAdvertise.SetHint(link);
       }});
}

void TfmLUMOMain::RightButtonClick() { StepBanner(*FSlide, *FSlideQueue, BannerStep::kForward); }

void TfmLUMOMain::LeftButtonClick() { StepBanner(*FSlide, *FSlideQueue, BannerStep::kBack); }

void TfmLUMOMain::tmRollingTimer() {
  if (FSlideQueue->Count() > 0) RightButtonClick();
}

void TfmLUMOMain::imgBannerClick() {
  // While a transition runs the position has already moved: the click opens
  // the incoming banner's link.
  if (FSlideQueue->Count() > 0) OpenServicePage(FSlideQueue->GetCurrentURL());
}

void TfmLUMOMain::imgBannerMouseEnter() {
  App().SetCursor(ui::crHandPoint);
  tmRolling.SetEnabled(false);
}

void TfmLUMOMain::imgBannerMouseLeave() {
  App().SetCursor(ui::crDefault);
  // Also with an empty queue: its ticks then do nothing.
  tmRolling.SetEnabled(true);
}

void TfmLUMOMain::imgBannerAdvertiseClick() {
  const std::string link(TrimControls(imgBannerAdvertise.Hint()));
  // The hint keeps the link as the feed gave it; a link without a scheme
  // opens as an http address.
  if (!link.empty()) OpenWithChrome(PromoLinkAddress(link));
}

void TfmLUMOMain::imgBannerAdvertiseMouseEnter() { App().SetCursor(ui::crHandPoint); }

void TfmLUMOMain::imgBannerAdvertiseMouseLeave() { App().SetCursor(ui::crDefault); }

void TfmLUMOMain::SlideFrame(TImageSlide&, const gfx::Bitmap& Bitmap) {
  imgBanner.SetPicture(Bitmap);
  App().ProcessMessages();
}

void TfmLUMOMain::tmRetryTimer() {
  RetryTimerTick({*FLog, FRetyTryCnt, FIsLumoZone, [this] { return AuthenticateZone(); },
                  [this] { return FSlideQueue->Count(); },
                  [this] { return imgBannerAdvertise.Hint(); }, [this] { LoadBannerList(); },
                  [this] { LoadPromoBanner(); }, [this] { tmRetry.SetEnabled(false); },
                  [this](uint32_t ms) { tmRetry.SetInterval(ms); }, retryRandom});
}

}  // namespace lumo
