// The skin of the panel: the built-in pictures, the picture buttons and the
// layout read from the coordinate table.
#include "launcher/LUMOMain.h"
#include "Common/ResourceUtils.h"
#include "Common/VersionUtils.h"

namespace lumo {

namespace {

// The panel's own picture types: the skin pictures are of the type named
// "RC_DATA"; the page dots are of the system's numbered raw-data type.
constexpr std::string_view kSkinType = "RC_DATA";

// The panel's header colour: the design's background before the skin is loaded.
constexpr uint32_t kPanelColor = gfx::Argb(255, 27, 30, 40);
constexpr int kPanelWidth = 420;
constexpr int kPanelHeight = 306;

}  // namespace

void TfmLUMOMain::LoadDesignPictures() {
  // The design's background: a plain panel of the skin's size, in case the
  // skin's own background picture is missing.
  imgBackground.SetPicture(gfx::Bitmap(kPanelWidth, kPanelHeight, kPanelColor));
  gfx::Bitmap dot;
  if (LoadPngResource(resources_, "IMGS", sys::kRcDataType, dot)) ImgS.SetPicture(dot);
  dot = {};
  if (LoadPngResource(resources_, "IMGN", sys::kRcDataType, dot)) imgN.SetPicture(dot);
}

void TfmLUMOMain::BuildSkin() {
  gfx::Bitmap background;
  if (LoadPngResource(resources_, "background1", kSkinType, background))
    imgBackground.SetPicture(background);

  CreateSkinButton(FBtHome, "home1");
  CreateSkinButton(FBtMovie, "movie1");
  CreateSkinButton(FBtTv, "TV1");
  CreateSkinButton(FBtVOD, "VOD1");
  CreateSkinButton(FBtComic, "COMIC1");
  CreateSkinButton(FBtHelp, "help1");
  FBtHome->OnClick = [this](ui::Control&) { HomeButtonClick(); };
  FBtMovie->OnClick = [this](ui::Control&) { MovieButtonClick(); };
  FBtTv->OnClick = [this](ui::Control&) { TvButtonClick(); };
  FBtVOD->OnClick = [this](ui::Control&) { VodButtonClick(); };
  FBtComic->OnClick = [this](ui::Control&) { ComicButtonClick(); };
  FBtHelp->OnClick = [this](ui::Control&) { HelpButtonClick(); };

  ui::Rect r = GetCoordinate("banner1");
  imgBanner.SetBounds(r.left, r.top, r.Width(), r.Height());
  imgBanner.BringToFront();

  // The arrows step the big banner and count as part of it for the pointer:
  // entering or leaving one runs the banner's own enter / leave handlers,
  // with the arrow as sender.
  CreateSkinButton(FBtLeft, "left1");
  FBtLeft->OnClick = [this](ui::Control&) { LeftButtonClick(); };
  CreateSkinButton(FBtRight, "right1");
  FBtRight->OnClick = [this](ui::Control&) { RightButtonClick(); };
  for (TImageButton* arrow : {FBtLeft.get(), FBtRight.get()}) {
    arrow->OnMouseEnter = [this](ui::Control& sender) {
      if (imgBanner.OnMouseEnter) imgBanner.OnMouseEnter(sender);
    };
    arrow->OnMouseLeave = [this](ui::Control& sender) {
      if (imgBanner.OnMouseLeave) imgBanner.OnMouseLeave(sender);
    };
  }

  r = GetCoordinate("banner2");
  imgBannerAdvertise.SetBounds(r.left, r.top, r.Width(), r.Height());
  imgBannerAdvertise.BringToFront();

  r = GetCoordinate("version");
  lbVersion.SetAutoSize(false);
  lbVersion.SetBounds(r.left, r.top, r.Width(), lbVersion.Height());
  lbVersion.BringToFront();

  // "Ver." alone when the executable's version cannot be read.
  lbVersion.SetCaption("Ver." + GetFileVersion(versions_, env_.ExePath()));
}

void TfmLUMOMain::CreateSkinButton(std::unique_ptr<TImageButton>& button, const std::string& name) {
  button = std::make_unique<TImageButton>(*this);
  ui::Rect r = GetCoordinate(name);
  button->SetBounds(r.left, r.top, r.Width(), r.Height());
  button->BringToFront();
  // A missing picture stays empty. The button takes the size of its up picture.
  gfx::Bitmap picture;
  if (LoadPngResource(resources_, "bt_" + name + "_n", "rc_data", picture))
    button->SetPictureUP(picture);
  if (LoadPngResource(resources_, "bt_" + name + "_o", "rc_data", picture))
    button->SetPictureOver(picture);
  if (LoadPngResource(resources_, "bt_" + name + "_d", "rc_data", picture))
    button->SetPictureDown(picture);
}

ui::Rect TfmLUMOMain::GetCoordinate(const std::string& name) const {
  return FindCoordinate(FCoordinate, name);
}

void TfmLUMOMain::ShowAgencyName() {
  lbAgencyName.SetEndEllipsis(true);
  lbAgencyName.SetCaption(FKEY_AgencyName);
  lbAgencyName.SetAutoSize(false);
  // Left, top and width from the table; the height stays the label's own.
  ui::Rect r = GetCoordinate("agencyName");
  lbAgencyName.SetBounds(r.left, r.top, r.Width(), lbAgencyName.Height());
  lbAgencyName.BringToFront();
}

}  // namespace lumo
