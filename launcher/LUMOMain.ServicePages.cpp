// The service buttons, the pages they open and the way every address leaves
// the launcher (OpenWithChrome), with the two message boxes and their
// centring; the zone sign-in's outcome on the panel.
#include "launcher/LUMOMain.h"
#include "Common/PathUtils.h"
#include "launcher/Notices.h"
#include "launcher/ServicePages.h"

namespace lumo {

namespace {
constexpr uint32_t kMbOk = 0x00, kMbYesNo = 0x04, kMbIconInformation = 0x40;
constexpr int kIdYes = 6;
}  // namespace

void TfmLUMOMain::OpenServicePage(const std::string& target) {
  const ServicePageOpen open = ServicePageFor(FIsLumoZone, zoneSignIn.values, target);
  FLog->Msg("OPEN:%s", {open.logged}, tLvDebug);
  OpenWithChrome(open.address);
}

bool TfmLUMOMain::AuthenticateZone() { return zoneSignIn.AuthenticateZone(*FLog); }

void TfmLUMOMain::ZoneRecognised() {
  ShowAgencyName();
  tmCheckVersion.SetEnabled(true);
}

void TfmLUMOMain::HelpButtonClick() {
  // The zone's own home page: never through the autocheck address.
  FLog->Msg("LUMOZONE LOGO 클릭", tLvDebug);
  const std::string target = ZoneHomePage();
  FLog->Msg("OPEN:%s", {target}, tLvDebug);
  OpenWithChrome(target);
}

void TfmLUMOMain::HomeButtonClick() {
  FLog->Msg("루모존홈둘러보기 클릭", tLvDebug);
  OpenServicePage(ServicePage(""));
}

void TfmLUMOMain::VodButtonClick() {
  FLog->Msg("VOD무료보기 클릭", tLvDebug);
  OpenServicePage(ServicePage("/vod/index.html"));
}

void TfmLUMOMain::TvButtonClick() {
  FLog->Msg("LIVE무료보기 클릭", tLvDebug);
  OpenServicePage(ServicePage("/live/index.html"));
}

void TfmLUMOMain::MovieButtonClick() {
  FLog->Msg("영화무료보기 클릭", tLvDebug);
  OpenServicePage(ServicePage("/movie/index.html"));
}

void TfmLUMOMain::ComicButtonClick() {
  if (!FIsTokkaComic) {
    // The notice is shown once the click has been handled.
    App().System().Post(Handle(), WM_SHOW_COMIC_NOTICE, 0, 0);
    return;
  }
  FLog->Msg("만화무료보기 클릭", tLvDebug);
  OpenServicePage(ComicPage());
}

void TfmLUMOMain::OpenWithChrome(const std::string& address) {
  if (!FChrome) return;  // before start-up made it, or after the form closed
  FChrome->OpenWithChrome(address, ExeFolder(env_) + "ChromeSetup.exe", *this);
}

InstallAnswer TfmLUMOMain::AskInstall() {
  switch (ShowNotice(WM_CENTER_CHROME_PROMPT, kChromePromptText, kChromePromptCaption,
                     kMbYesNo | kMbIconInformation)) {
    case kNoAnswer:
      return InstallAnswer::kNone;
    case kIdYes:
      return InstallAnswer::kYes;
    default:
      return InstallAnswer::kNo;
  }
}

void TfmLUMOMain::ChromeTraceLog(TRunChrome& /*sender*/, const std::string& message) {
  FLog->Msg(message, tLvInfo);
}

void TfmLUMOMain::WMShowComicNotice(ui::Message& /*msg*/) {
  ShowNotice(WM_CENTER_COMIC_NOTICE, kComicNoticeText, kComicNoticeCaption,
             kMbOk | kMbIconInformation);
}

int TfmLUMOMain::ShowNotice(uint32_t centerMessage, const char* text, const char* caption,
                            uint32_t flags) {
  // The centring message is handled inside the box's own loop.
  return ShowMessageBox(text, caption, flags, [this, centerMessage] {
    App().System().Post(Handle(), centerMessage, 0, 0);
  });
}

void TfmLUMOMain::WMCenterChromePrompt(ui::Message& /*msg*/) {
  CenterMessageBox(kChromePromptCaption);
}

void TfmLUMOMain::WMCenterComicNotice(ui::Message& /*msg*/) {
  CenterMessageBox(kComicNoticeCaption);
}

void TfmLUMOMain::CenterMessageBox(const std::string& caption) {
  ui::WindowSystem& system = App().System();
  const ui::WindowHandle box = system.FindDialog(caption);
  if (!box) return;
  const ui::Point at =
      CenterOverForm(Window().Bounds(), system.WindowRect(box), system.PrimaryScreenSize());
  system.MoveWindowTo(box, at);
}

}  // namespace lumo
