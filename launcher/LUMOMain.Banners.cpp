// The panel's banners on the form: the two feeds (bannerFeeds) shown in the
// form's controls, the big banner's rotation (arrows, rolling timer, the
// pause under the pointer), the clicks on both banners and the retry timer
// (retryTimer) with what its ticks ask for again.
#include "launcher/LUMOMain.h"
#include "base/TextUtils.h"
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
}

bool TfmLUMOMain::LoadBannerList() { return bannerFeeds.LoadBannerList(*FLog); }

bool TfmLUMOMain::LoadPromoBanner() { return bannerFeeds.LoadPromoBanner(*FLog); }

PageIndicator TfmLUMOMain::Dots() {
  return {imgBanner.Width(), imgBanner.Height(), ImgS.Picture(), imgN.Picture()};
}

void TfmLUMOMain::ShowBanner(const gfx::Bitmap& picture) { imgBanner.SetPicture(picture); }

void TfmLUMOMain::ShowPromo(const gfx::Bitmap& picture, const std::string& link) {
  imgBannerAdvertise.SetPicture(picture);
  imgBannerAdvertise.SetHint(link);
}

void TfmLUMOMain::RightButtonClick() { StepBanner(*FSlide, FSlideQueue, BannerStep::kForward); }

void TfmLUMOMain::LeftButtonClick() { StepBanner(*FSlide, FSlideQueue, BannerStep::kBack); }

void TfmLUMOMain::tmRollingTimer() {
  if (FSlideQueue.Count() > 0) RightButtonClick();
}

void TfmLUMOMain::imgBannerClick() {
  // While a transition runs the position has already moved: the click opens
  // the incoming banner's link.
  if (FSlideQueue.Count() > 0) OpenServicePage(FSlideQueue.GetCurrentURL());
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

void TfmLUMOMain::tmRetryTimer() { retryTimer.Tick(*FLog); }

bool TfmLUMOMain::Has(Item item) {
  switch (item) {
    case Item::kSignIn:
      return FIsLumoZone;
    case Item::kBanners:
      return FSlideQueue.Count() > 0;
    case Item::kPromo:
      // Exactly empty: a link of blanks counts as present here.
      return !imgBannerAdvertise.Hint().empty();
  }
  return false;
}

void TfmLUMOMain::AskAgain(Item item) {
  switch (item) {
    case Item::kSignIn:
      AuthenticateZone();  // FIsLumoZone tells the result
      break;
    case Item::kBanners:
      LoadBannerList();  // the queue tells the result
      break;
    case Item::kPromo:
      LoadPromoBanner();  // the hint tells the result
      break;
  }
}

void TfmLUMOMain::StopRetries() { tmRetry.SetEnabled(false); }

void TfmLUMOMain::SetRetryDelay(uint32_t ms) { tmRetry.SetInterval(ms); }

}  // namespace lumo
