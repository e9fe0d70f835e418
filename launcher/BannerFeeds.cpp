/*
 * Fetches the panel's two banner feeds over one REST client, turns their JSON replies into
 * pictures and links, and hands them to a BannerPanel. The big-banner path fills FBannerList from
 * the reply, downloads each picture into FSlideQueue, draws the page dots over the finished queue
 * and shows its current picture. The promo path uses the first row alone and goes straight from
 * download to panel, touching neither list nor queue. Both set the shared client's address before
 * executing, and log a failed request, reply or picture with its error text passed through
 * MaskSecrets.
 */
#include "launcher/BannerFeeds.h"

#include <algorithm>

#include "Common/ErrorText.h"
#include "base/TextUtils.h"
#include "gfx/Canvas.h"
#include "gfx/Resample.h"
#include "launcher/MaskSecrets.h"
#include "launcher/ZoneSignIn.h"
#include "launcher/banners/lumo.WebUtils.h"
#include "lumo/Settings.h"
#include "net/JsonFields.h"

namespace lumo {

namespace {

// The alpha byte is full, so a picture with transparent parts that is blended over this ends up on
// solid black.
constexpr uint32_t kOpaqueBlack = 0xFF000000u;
// The area the fallback of ResizePicture stretches the picture over: the
// banner's size in the standard layout, whatever the layout says.
constexpr gfx::Area kFallbackArea{0, 0, 350, 196};
// Pixels between two page dots.
constexpr int kDotGap = 4;

// "<what>\r소요시간:<ms>(msec)"; unsigned, so a tick counter that wrapped
// between the two readings still gives the right difference.
std::string ElapsedLine(std::string_view what, uint32_t start, uint32_t end) {
  // From 0xFFFFFFF0 to 0x00000010 the difference modulo 2^32 is 0x20, that is 32 ms.
  return std::string(what) + "\r소요시간:" + std::to_string(end - start) + "(msec)";
}

// Logs the reply of a failed promo request. The status code is a number and goes in as it is; the
// status text and body come from the server, so they are masked first.
void LogResponse(TLogFile& log, const net::RestResponse& response) {
  log.Msg("홍보배너목록 요청 오류. HTTP ERROR CODE:%d", {int64_t{response.StatusCode}}, tLvInfo);
  log.Msg("홍보배너목록 요청 오류. HTTP ERROR TEXT:%s", {MaskSecrets(response.StatusText)},
          tLvInfo);
  log.Msg("홍보배너목록 요청 오류. HTTP ERROR MESSAGE:%s", {MaskSecrets(response.Content)},
          tLvInfo);
}

// The message of the error being handled, as the log may show it.
std::string ErrorForLog() { return MaskSecrets(CurrentErrorMessage()); }

}  // namespace

std::string BigBannerUrl() {
  return ZoneApiAddress("/uiservice/banner/multi/bigbanner", "mobile", "pcbang");
}

std::string PromoBannerUrl() {
  return std::string("http://") + settings::kPromoHost + "/lumozone_pc/launcherbanner.json";
}

std::string BannerAddress(std::string_view address) {
  // "http" is ASCII, so the first four characters are "http" exactly when
  // the first four bytes are.
  if (SameTextAscii(address.substr(0, 4), "http")) return std::string(address);
  return "http://" + std::string(address);
}

bool HasUrlScheme(std::string_view link) {
  const std::string scheme = net::UrlScheme(std::string(link));
  if (scheme.empty()) return false;
  // What follows up to the path, query or fragment: all digits is a port.
  const std::string_view after = link.substr(scheme.size() + 1);
  const std::string_view port = after.substr(0, after.find_first_of("/?#\\"));
  return port.empty() ||
         !std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string PromoLinkAddress(std::string_view link) {
  if (HasUrlScheme(link)) return std::string(link);
  return "http://" + std::string(link);
}

size_t MaxBanners(const PageIndicator& dots) {
  // Solves n * dot + (n - 1) * gap <= width for n. With 6-pixel dots on 350 pixels: 354 / 10 gives
  // 35, and 35 dots with 34 gaps take 210 + 136 = 346 pixels.
  const int fit = (dots.bannerWidth + kDotGap) / (dots.imgN.Width() + kDotGap);
  return static_cast<size_t>(std::max(fit, 1));
}

void ResizePicture(TLogFile& log, const gfx::Bitmap& picture, int width, int height,
                   gfx::Bitmap& bitmap, int bannerWidth, int bannerHeight) {
  try {
    bitmap = gfx::ResampleLanczos3(picture, width, height);
    log.Msg("이미지 리사이즈 완료", tLvDebug);
  } catch (...) {
    log.Msg("이미지 리사이즈 기존방식 사용", tLvInfo);
    // A new bitmap shows black where nothing is drawn on it.
    bitmap = gfx::Bitmap(bannerWidth, bannerHeight, kOpaqueBlack);
    gfx::StretchDrawBlended(bitmap, kFallbackArea, picture);
  }
}

void DrawPageIndicator(TLogFile& log, TImageSlideQueue& queue, const PageIndicator& dots) {
  const int n = queue.Count();
  const int W = dots.bannerWidth, H = dots.bannerHeight;
  const int rowWidth = n * dots.imgN.Width() + (n - 1) * kDotGap;
  // Three 6-pixel dots make a row of 18 + 8 = 26 pixels, which on a 350-pixel banner starts at 175
  // - 13 = 162.
  const int x0 = W / 2 - rowWidth / 2;
  const int y = H - 2 * dots.imgN.Height();
  for (int k = 0; k < n; ++k) {
    const gfx::Bitmap& picture = queue.GetImages(k);
    // The starting size does not matter: ResizePicture assigns a new bitmap whether the resampling
    // works or falls back.
    gfx::Bitmap resized(picture.Width(), picture.Height());
    ResizePicture(log, picture, W, H, resized, W, H);
    gfx::Bitmap framed(W, H, kOpaqueBlack);
    gfx::DrawBlended(framed, resized, 0, 0);
    // The step uses the width of ImgS while rowWidth was measured with imgN, so the row is centred
    // only if both glyphs are equally wide.
    for (int i = 0, x = x0; i < n; ++i, x += dots.ImgS.Width() + kDotGap)
      gfx::DrawBlended(framed, i == k ? dots.ImgS : dots.imgN, x, y);
    queue.UpdateImage(k, framed);
  }
}

// Takes over `listClient`, but keeps the other three by reference: they must outlive this object.
BannerFeeds::BannerFeeds(std::unique_ptr<net::HttpClient> listClient,
                         net::HttpClientFactory& pictures, sys::Clock& clock, BannerPanel& panel)
    : restClientList_(std::move(listClient), kZoneApiAccept, kZoneApiAcceptCharset),
      pictures_(pictures),
      clock_(clock),
      panel_(panel) {}

bool BannerFeeds::LoadBannerList(TLogFile& log) {
  bool result = false;
  const uint32_t start = clock_.TickCount();
  // Counted before the request, so a failed attempt has its number in the log too.
  ++FTryCntDownLoad;
  const PageIndicator dots = panel_.Dots();
  try {
    FBannerList.Clear();
    restClientList_.SetBaseURL(BigBannerUrl());
    restClientList_.Execute("GET");
    const net::JsonTable rows =
        net::ReadJsonRows(restClientList_.Response().Content, "top_list[0].bottom_list");
    // With 40 rows and room for 35 dots, 35 are taken and 5 are logged as left out.
    const size_t taken = std::min(rows.RowCount(), MaxBanners(dots));
    for (size_t i = 0; i < taken; ++i)
      FBannerList.Add(BannerAddress(rows.Field(i, "bottom_img")),
                      BannerAddress(rows.Field(i, "bottom_link")));
    log.Msg("서버 배너 목록갯수:%d", {int64_t(rows.RowCount())}, tLvInfo);
    if (taken < rows.RowCount())
      log.Msg("서버 배너 목록갯수 초과. 최대 %d개만 사용, 제외갯수:%d",
              {int64_t(taken), int64_t(rows.RowCount() - taken)}, tLvInfo);

    int loaded = 0;
    for (int i = 0; i < FBannerList.Count(); ++i) {
      const TBanner& banner = FBannerList.GetBanner(i);
      // Each picture has its own try, so that one failed download is logged and the loop goes on
      // to the next banner.
      try {
        gfx::Bitmap picture;
        LoadPictureFromURL(pictures_, banner.ImageURL(), picture);
        log.Msg("배너[%d] 다운로드:%s 완료", {int64_t{i + 1}, MaskSecrets(banner.ImageURL())},
                tLvDebug);
        FSlideQueue.Add(std::move(picture), banner.LinkURL());
        ++loaded;
      } catch (...) {
        log.Msg("배너다운로드 오류:%s", {ErrorForLog()}, tLvInfo);
      }
    }

    // Must follow the last download: the row's length and centre depend on the final count of the
    // queue.
    DrawPageIndicator(log, FSlideQueue, dots);
    log.Msg("서버 배너 다운로드 %d번재 시도. 완료갯수:%d",
            {int64_t{FTryCntDownLoad}, int64_t{loaded}}, tLvInfo);
    // The queue may still hold pictures of earlier attempts, so something can be shown even when
    // this attempt loaded none. The check also keeps GetCurrent from being dereferenced on an
    // empty queue.
    if (FSlideQueue.Count() > 0) panel_.ShowBanner(*FSlideQueue.GetCurrent());
    log.Msg(ElapsedLine("배너 다운로드가 완료되었습니다.", start, clock_.TickCount()), tLvInfo);
    result = true;
  } catch (...) {
    log.Msg("배너다운로드 오류. %d번째 시도 :%s", {int64_t{FTryCntDownLoad}, ErrorForLog()},
            tLvInfo);
  }
  return result;
}

bool BannerFeeds::LoadPromoBanner(TLogFile& log) {
  const uint32_t start = clock_.TickCount();
  ++FTryCntAdvertiseDownLoad;
  net::RestClient& rest = restClientList_;
  try {
    rest.SetBaseURL(PromoBannerUrl());
    rest.Execute("GET");
    const std::string returnCode = net::ReadJsonObject(rest.Response().Content).Field("returnCode");
    // The reply states its own result in the body, compared here as text; any other value ends the
    // attempt before the list is read.
    if (!SameTextAscii(returnCode, "200")) {
      log.Msg("홍보배너목록 요청 %d번째 시도. 오류:%s",
              {int64_t{FTryCntAdvertiseDownLoad}, MaskSecrets(returnCode)}, tLvInfo);
      LogResponse(log, rest.Response());
      log.Msg(kLogSeparator, tLvInfo);
      return false;
    }

    const net::JsonTable list = net::ReadJsonRows(rest.Response().Content, "result.list");
    if (list.RowCount() == 0) {
      log.Msg("홍보배너목록 자료가 없습니다.", tLvInfo);
      return false;
    }
    log.Msg("홍보배너 목록갯수:%d", {int64_t(list.RowCount())}, tLvInfo);
    const std::string image(TrimControls(list.Field(0, "image")));
    const std::string link(TrimControls(list.Field(0, "linkurl")));

    gfx::Bitmap picture;
    // The two inner handlers return by themselves, so a picture that fails to load or to show does
    // not reach the outer one, which would also log the list's reply. The picture is complete
    // before the panel is touched.
    try {
      LoadPictureFromURL(pictures_, image, picture);
    } catch (...) {
      log.Msg("홍보 배너다운로드 오류:(%s) %s", {MaskSecrets(image), ErrorForLog()}, tLvInfo);
      return false;
    }
    try {
      panel_.ShowPromo(picture, link);
    } catch (...) {
      log.Msg("홍보 배너다운로드 이미지 적용 오류:(%s) %s", {MaskSecrets(image), ErrorForLog()},
              tLvInfo);
      return false;
    }
    log.Msg(ElapsedLine("홍보배너 다운로드가 완료되었습니다.", start, clock_.TickCount()), tLvInfo);
    return true;
  } catch (...) {
    log.Msg("홍보배너목록 요청 오류. %d번째 시도 :%s",
            {int64_t{FTryCntAdvertiseDownLoad}, ErrorForLog()}, tLvInfo);
    LogResponse(log, rest.Response());
    return false;
  }
}

}  // namespace lumo
