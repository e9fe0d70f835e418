#include "launcher/LUMOMain.h"

#include "Common/DateTime.h"
#include "Common/LogFileDelete.h"
#include "Common/PathUtils.h"

namespace lumo {

namespace {
constexpr uint32_t kButtonFace = 0xFFF0F0F0u;  // the system's button-face colour
constexpr char kInstanceMutexName[] = "LumOLauncher_2017_M";

ui::Font TahomaFont(int height, uint32_t color) {
  ui::Font f;
  f.name = "Tahoma";
  f.height = height;
  f.color = color;
  return f;
}
}  // namespace

TfmLUMOMain::TfmLUMOMain(ui::Application& app, os::Platform& platform)
    : ui::Form(app, "TfmLUMOMain", "fmLUMOMain"),
      imgBackground(*this),
      imgBanner(*this),
      imgBannerAdvertise(*this),
      ImgS(*this),
      imgN(*this),
      lbAgencyName(*this),
      lbVersion(*this),
      tmRolling(app),
      tmRetry(app),
      tmCheckVersion(app),
      TrayIcon1(app),
      // The zone API's client is made first, then the feeds' one.
      zoneSignIn(platform.Http().Create(kRestUserAgent), platform.Time(), *this),
      bannerFeeds(platform.Http().Create(kRestUserAgent), platform.Http(), platform.Time(), *this),
      retryTimer(*this, platform.Time()),
      FRetyTryCnt(retryTimer.FRetyTryCnt),
      FTryCntAuth(zoneSignIn.values.FTryCntAuth),
      FTryCntDownLoad(bannerFeeds.FTryCntDownLoad),
      FTryCntAdvertiseDownLoad(bannerFeeds.FTryCntAdvertiseDownLoad),
      FKEY_UNO(zoneSignIn.values.FKEY_UNO),
      FKEY_Credential(zoneSignIn.values.FKEY_Credential),
      FKEY_Lumozoneid(zoneSignIn.values.FKEY_Lumozoneid),
      FKEY_AgencyName(zoneSignIn.values.FKEY_AgencyName),
      FKEY_TargetAge(zoneSignIn.values.FKEY_TargetAge),
      FKEY_LumoZoneType(zoneSignIn.values.FKEY_LumoZoneType),
      FIsLumoZone(zoneSignIn.FIsLumoZone),
      FIsTokkaComic(zoneSignIn.values.FIsTokkaComic),
      FSlideQueue(bannerFeeds.FSlideQueue),
      FBannerList(bannerFeeds.FBannerList),
      restClientAuth(zoneSignIn.Client()),
      restClientList(bannerFeeds.Client()),
      env_(platform),
      resources_(platform.ModuleResources()),
      versions_(platform.VersionResources()),
      http_(platform.Http()),
      taskbar_(platform.ShellTaskbar()),
      monitors_(platform.DisplayMonitors()),
      registry_(platform.SystemRegistry()),
      shell_(platform.SystemShell()) {
  // The design of the form: settings the components have before FormCreate.
  SetColor(kButtonFace);
  imgBackground.SetAutoSize(true);
  imgBanner.SetStretch(true);
  imgBannerAdvertise.SetStretch(true);
  for (ui::Image* dot : {&ImgS, &imgN}) {
    dot->SetBounds(0, 0, 6, 7);
    dot->SetVisible(false);
  }
  LoadDesignPictures();

  lbAgencyName.SetAlignment(ui::Alignment::Right);
  lbAgencyName.SetColor(gfx::Argb(255, 27, 30, 40));
  lbAgencyName.SetFont(TahomaFont(18, gfx::Argb(255, 209, 210, 212)));
  lbAgencyName.SetBounds(279, 12, 130, 22);
  lbAgencyName.SetCaption("가나다라마바사아자차");

  lbVersion.SetAlignment(ui::Alignment::Right);
  lbVersion.SetAutoSize(false);
  lbVersion.SetColor(gfx::Argb(255, 27, 30, 40));
  lbVersion.SetFont(TahomaFont(13, gfx::Argb(255, 158, 158, 158)));
  lbVersion.SetBounds(175, 31, 234, 18);
  lbVersion.SetCaption("00.00.00.00");

  tmRolling.SetInterval(3000);
  tmCheckVersion.SetInterval(500);
  tmCheckVersion.OnTimer = [this] { tmCheckVersionTimer(); };

  TrayIcon1.SetHint("lumo zone");
  TrayIcon1.OnClick = [this] { TrayIcon1Click(); };
  TrayIcon1.SetVisible(true);

  BindBannerComponents();

  SetMessageHandler(ui::WM_QUERYENDSESSION_, [this](ui::Message& m) { WMSessionEnding(m); });
  SetMessageHandler(WM_SHOW_COMIC_NOTICE, [this](ui::Message& m) { WMShowComicNotice(m); });
  SetMessageHandler(WM_CENTER_CHROME_PROMPT, [this](ui::Message& m) { WMCenterChromePrompt(m); });
  SetMessageHandler(WM_CENTER_COMIC_NOTICE, [this](ui::Message& m) { WMCenterComicNotice(m); });
  SetMessageHandler(ui::WM_DISPLAYCHANGE_, [this](ui::Message& m) { WMDisplayChanged(m); });

  // The design client size, replaced at start by the background's size.
  SetClientSize(598, 547);
  SetPosition(0, 0);
}

TfmLUMOMain::~TfmLUMOMain() = default;

void TfmLUMOMain::CreateParams(ui::WindowParams& params) {
  ui::Form::CreateParams(params);
  // No taskbar button: the tray icon is the panel's only presence there.
  OwnByApplicationWindow(params);
}

void TfmLUMOMain::FormCreate() {
  App().SetTitle("LUMO Zone");
  FTryCntAuth = 0;
  FTryCntDownLoad = 0;
  imgBannerAdvertise.SetHint("");
  lbAgencyName.SetCaption("");
  lbVersion.SetCaption("");

  FChrome = std::make_unique<TRunChrome>(registry_, env_.Files(), shell_);
  FChrome->onTraceLog = [this](TRunChrome& sender, const std::string& message) {
    ChromeTraceLog(sender, message);
  };

  FLog = std::make_unique<TLogFile>(env_);
  FLog->SetCurrentLogLevel(tLvDebug);
  FLog->SetTimeStamp(true);
  // Setting the name creates the LUMOLog folder (and any missing parents).
  FLog->SetFileName(LumoLogFolder(env_) + FormatYmd(env_.Time().Now()) + "_lumo.txt");

  FIsLumoZone = false;
  FIsTokkaComic = false;

  // The banner list and the slide queue live in bannerFeeds from the form's creation on.
  FSlide = std::make_unique<TImageSlide>(App(), env_.Time());
  FSlide->SetSlidingTime(500);
  FSlide->OnSlide = [this](TImageSlide& sender, const gfx::Bitmap& frame) {
    SlideFrame(sender, frame);
  };

  // clang-format off
  FCoordinate = {
      "help1=0,0,153,57",
      "home1=   350,57, 70,50",
      "vod1=    350,107,70,50",
      "tv1=     350,156,70,50",
      "movie1=  350,206,70,50",
      "comic1=  350,255,70,50",
      "banner1=0,57, 350,196",
      "banner2=0,253,350,53",
      "left1=   0,109,40,90",
      "right1=310,109,40,90",
      "agencyName=170,10, 239, 10",
      "version=   170,29, 239, 10",
  };
  // clang-format on

  BuildSkin();

  FCloseFlag = false;

  imgBackground.SetBounds(0, 0, imgBackground.Width(), imgBackground.Height());
  SetClientSize(imgBackground.Width(), imgBackground.Height());

  DoAdjustWindowPosition();
  DeleteOldLogs();

  CheckSingleInstance();

  AuthenticateZone();  // its outcome is FIsLumoZone, which the sign-in keeps
  FLog->Msg(
      FIsLumoZone ? "루모존 가맹점으로 인식되었습니다." : "루모존 비 가맹점으로 인식되었습니다.",
      tLvInfo);

  LoadBannerList();
  LoadPromoBanner();

  if (FSlideQueue.Count() > 0) {
    FLog->Msg("자동 배너 롤링 시작", tLvInfo);
    tmRolling.SetInterval(3000);
    tmRolling.SetEnabled(true);
  }

  // The promo banner alone never arms the retries; the ticks ask for it
  // while they run for the sign-in or the big banner.
  tmRetry.SetInterval(10000);
  if (!FIsLumoZone || FSlideQueue.Count() == 0) tmRetry.SetEnabled(true);
}

void TfmLUMOMain::DeleteOldLogs() {
  // LUMOLog first, then the "logs" folder, which the log writer uses from the
  // first line after midnight on: a launcher that runs for days fills it.
  // Whatever goes wrong in one folder, the next is still cleaned, start-up
  // goes on, and nothing is logged.
  DeleteOldFiles(env_, {LumoLogFolder(env_), DefaultLogFolder(env_)}, "*.txt", 7);
}

void TfmLUMOMain::CheckSingleInstance() {
  // One creation decides: two launchers started in the same moment cannot
  // both find the name free and both run.
  sys::CreatedMutex created = env_.Mutex().Create(kInstanceMutexName);
  if (created.alreadyExisted) {
    FLog->Msg("프로그램 중복 실행 감지로 종료합니다.", tLvInfo);
    FCloseFlag = true;
    App().System().Post(Handle(), ui::WM_CLOSE_, 0, 0);
    return;
  }
  // A mutex that cannot be created is ignored: we run as the only instance.
  instanceMutex_ = std::move(created.mutex);
  FLog->Msg("프로그램 시작", tLvInfo);
}

void TfmLUMOMain::FormClose(ui::CloseAction& action) {
  if (!FCloseFlag) {
    action = ui::CloseAction::caNone;
    return;
  }
  // Nothing is freed here: a close can come from inside a message box's loop
  // (the session end) while the click that showed the box still runs.
  tmRolling.SetEnabled(false);
}

void TfmLUMOMain::WMSessionEnding(ui::Message& msg) {
  FCloseFlag = true;
  msg.result = 1;
  Close();
}

void TfmLUMOMain::WMDisplayChanged(ui::Message& msg) {
  DefaultHandler(msg);
  App().System().Send(App().Handle(), ui::WM_WTSSESSION_CHANGE_, 0, 0);
  FLog->Msg("해상도 변경 이벤트 감지", tLvInfo);
  DoAdjustWindowPosition();
}

void TfmLUMOMain::TrayIcon1Click() {
  BringToFront();
  SetStayOnTop(true);
  env_.Time().Sleep(100);
  SetStayOnTop(false);
}

}  // namespace lumo
