// The launcher's one form: the 420 x 306 panel above the taskbar.
//
// FormCreate runs the whole start-up sequence, in a fixed order, before the
// message loop shows the window. The areas that keep state of their own (the
// zone sign-in, the banner feeds, the retry timer) are objects the form owns
// and wires to its controls; the form keeps each of their names as a member
// or a reference into the area. Each area adds its methods to this class in
// a file of its own (LUMOMain.<Area>.cpp).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Common/LogWriter.h"
#include "launcher/BannerFeeds.h"
#include "launcher/Coordinates.h"
#include "launcher/ImageButton.h"
#include "launcher/RetryTimer.h"
#include "launcher/RunChrome.h"
#include "launcher/ZoneSignIn.h"
#include "launcher/banners/Graphics.ImageSlide.h"
#include "launcher/banners/Graphics.ImageSlideQueue.h"
#include "launcher/banners/lumo.bannerlist.h"
#include "net/HttpClient.h"
#include "net/RestClient.h"
#include "os/Platform.h"
#include "sys/FileVersionApi.h"
#include "sys/Monitors.h"
#include "sys/Registry.h"
#include "sys/Resources.h"
#include "sys/Shell.h"
#include "sys/Taskbar.h"
#include "ui/Form.h"

namespace lumo {

// Window messages the form posts to itself and answers.
enum : uint32_t {
  WM_SHOW_COMIC_NOTICE = 0x07FE,     // shows the comic site's notice
  WM_CENTER_CHROME_PROMPT = 0x07FF,  // centres the prompt to install Chrome
  WM_CENTER_COMIC_NOTICE = 0x0800,   // centres the comic site's notice
};

class TfmLUMOMain : public ui::Form,
                    private ZoneSignInPanel,
                    private BannerPanel,
                    private RetryTargets,
                    private InstallPrompt {
 public:
  // The form on `app` (the application object on the platform's window
  // system), taking the files, clock, resources, version resources, HTTP and
  // taskbar of `platform`.
  TfmLUMOMain(ui::Application& app, os::Platform& platform);
  ~TfmLUMOMain() override;

  // The start-up sequence (the form's creation event).
  void FormCreate();

  // Skin and layout (LUMOMain.Skin.cpp).
  // Loads the background, creates and places the eight picture buttons, places
  // the banner areas and the version label and writes the version; run once.
  void BuildSkin();
  // FindCoordinate in FCoordinate.
  ui::Rect GetCoordinate(const std::string& name) const;
  // Shows FKEY_AgencyName in lbAgencyName, placed by the table.
  void ShowAgencyName();

  // Version check (LUMOMain.Version.cpp).
  // The server's version, empty on any failure; logs at most one line.
  std::string GetServerVersion();
  // True when `local` counts as current against `server`; logs at tLvInfo.
  bool IsLatestVersion(const std::string& local, const std::string& server);
  // tmCheckVersion's event: one check per enabling; marks lbVersion when due.
  void tmCheckVersionTimer();

  // Zone sign-in (zoneSignIn, wired in LUMOMain.ServicePages.cpp): one attempt of both steps; true
  // when the café was signed in. Never raises; logs every step.
  bool AuthenticateZone();

  // Service pages (LUMOMain.ServicePages.cpp).
  // Opens `target` through the member autocheck address for an affiliate
  // café, else the target itself.
  void OpenServicePage(const std::string& target);
  // The one way an address leaves the launcher: Chrome, or the install
  // prompt when Chrome is missing.
  void OpenWithChrome(const std::string& address);
  // FChrome's trace, into the log.
  void ChromeTraceLog(TRunChrome& sender, const std::string& message);
  // The click handlers of the six service buttons (wired by BuildSkin).
  void HelpButtonClick();
  void HomeButtonClick();
  void VodButtonClick();
  void TvButtonClick();
  void MovieButtonClick();
  void ComicButtonClick();

  // Window placement (LUMOMain.Placement.cpp): bottom-right corner of the
  // primary monitor, clear of the taskbar; logs what it found.
  void DoAdjustWindowPosition();

  // Start-up cleanup: the "*.txt" files of the LUMOLog folder, then of the
  // "logs" folder, created seven days or more ago are deleted; errors are
  // swallowed, folder by folder.
  void DeleteOldLogs();

  // Banners (LUMOMain.Banners.cpp).
  // One attempt of the big-banner feed and of the promo feed (bannerFeeds);
  // neither raises.
  bool LoadBannerList();
  bool LoadPromoBanner();
  // The big banner one step forward (the strip slides to the left) or back;
  // a transition the engine refuses leaves the position as it was.
  void RightButtonClick();
  void LeftButtonClick();
  // tmRolling's event: one step forward while the queue holds pictures.
  void tmRollingTimer();
  // Opens the current banner's link as a service page.
  void imgBannerClick();
  // The pointer on the banner or an arrow: pointing hand, rolling paused.
  void imgBannerMouseEnter();
  void imgBannerMouseLeave();
  // Opens the promo banner's stored link, trimmed, unless it is empty.
  void imgBannerAdvertiseClick();
  // The pointer on the promo banner: pointing hand; rolling goes on.
  void imgBannerAdvertiseMouseEnter();
  void imgBannerAdvertiseMouseLeave();
  // FSlide's frame sink: shows a copy of the frame in imgBanner, then lets the
  // pending window messages run.
  void SlideFrame(TImageSlide& Sender, const gfx::Bitmap& Bitmap);
  // tmRetry's event: asks again for what start-up could not get.
  void tmRetryTimer();

  // Components.
  ui::Image imgBackground;
  ui::Image imgBanner;
  ui::Image imgBannerAdvertise;
  ui::Image ImgS;
  ui::Image imgN;
  ui::Label lbAgencyName;
  ui::Label lbVersion;
  ui::Timer tmRolling;
  ui::Timer tmRetry;
  ui::Timer tmCheckVersion;
  ui::TrayIcon TrayIcon1;

  // The areas the form wires to its controls.
  ZoneSignIn zoneSignIn;
  BannerFeeds bannerFeeds;
  RetryTimer retryTimer;

  // The form's fields; those an area keeps are references into it.
  int32_t& FRetyTryCnt;
  int32_t& FTryCntAuth;
  int32_t& FTryCntDownLoad;
  int32_t& FTryCntAdvertiseDownLoad;
  bool FCloseFlag = false;
  std::unique_ptr<TLogFile> FLog;
  std::vector<std::string> FCoordinate;
  // The browser runner, from start-up until the form is destroyed: a box's
  // loop may close the form while a click still needs the runner.
  std::unique_ptr<TRunChrome> FChrome;
  std::string& FKEY_UNO;
  std::string& FKEY_Credential;
  std::string& FKEY_Lumozoneid;
  std::string& FKEY_AgencyName;
  std::string& FKEY_TargetAge;
  std::string& FKEY_LumoZoneType;
  // The eight picture buttons, created by BuildSkin.
  std::unique_ptr<TImageButton> FBtHome, FBtMovie, FBtTv, FBtVOD, FBtComic, FBtHelp, FBtLeft,
      FBtRight;
  bool& FIsLumoZone;
  bool& FIsTokkaComic;
  // The transition engine (owned by the form), made at start-up.
  std::unique_ptr<TImageSlide> FSlide;
  TImageSlideQueue& FSlideQueue;
  TBannerList& FBannerList;
  // The zone API client and the banner feeds' client.
  net::RestClient& restClientAuth;
  net::RestClient& restClientList;

 protected:
  void CreateParams(ui::WindowParams& params) override;
  void FormClose(ui::CloseAction& action) override;

 private:
  void CheckSingleInstance();
  void WMSessionEnding(ui::Message& msg);
  void WMDisplayChanged(ui::Message& msg);
  void TrayIcon1Click();
  void CreateSkinButton(std::unique_ptr<TImageButton>& button, const std::string& name);
  void LoadDesignPictures();
  void WMShowComicNotice(ui::Message& msg);
  // Every box of the form: posts its centring message, then shows it (one
  // box at a time; kNoAnswer when none was shown or the session end closed
  // it, see ui::Form::ShowMessageBox).
  int ShowNotice(uint32_t centerMessage, const char* text, const char* caption, uint32_t flags);
  // The 0x07FF and 0x0800 handlers: each centres its own box over the form.
  void WMCenterChromePrompt(ui::Message& msg);
  void WMCenterComicNotice(ui::Message& msg);
  // Centres the message box with this caption over the form, kept on the
  // primary screen; nothing when no such box is up.
  void CenterMessageBox(const std::string& caption);
  // The banner components' event handlers.
  void BindBannerComponents();

  // The areas' view of the panel (LUMOMain.Banners.cpp, LUMOMain.ServicePages.cpp).
  void ZoneRecognised() override;
  PageIndicator Dots() override;
  void ShowBanner(const gfx::Bitmap& picture) override;
  void ShowPromo(const gfx::Bitmap& picture, const std::string& link) override;
  bool Has(Item item) override;
  void AskAgain(Item item) override;
  void StopRetries() override;
  void SetRetryDelay(uint32_t ms) override;
  InstallAnswer AskInstall() override;

  sys::Env& env_;  // files, clock, code page, mutexes, own path
  sys::Resources& resources_;
  sys::FileVersionApi& versions_;
  net::HttpClientFactory& http_;
  sys::Taskbar& taskbar_;
  sys::Monitors& monitors_;
  sys::Registry& registry_;
  sys::Shell& shell_;
  // Held for the life of the process once created; never released by us.
  std::unique_ptr<sys::NamedMutex> instanceMutex_;
};

}  // namespace lumo
