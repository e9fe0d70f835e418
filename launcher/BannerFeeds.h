// The panel's two banner feeds: the zone API's big-banner list, whose
// pictures go into the slide queue with their page dots, and the promo feed's
// single picture with its link. The feeds' area keeps the banner list, the
// slide queue, the attempt counters and the feeds' REST client; the form's
// LoadBannerList and LoadPromoBanner run one attempt each with the launcher
// log.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "Common/LogWriter.h"
#include "gfx/Bitmap.h"
#include "launcher/banners/Graphics.ImageSlideQueue.h"
#include "launcher/banners/lumo.bannerlist.h"
#include "net/HttpClient.h"
#include "net/RestClient.h"
#include "sys/Env.h"

namespace lumo {

// The big-banner list: the zone API host's "/uiservice/banner/multi/bigbanner"
// with the zone API's query (device=mobile, lumozone=pcbang).
std::string BigBannerUrl();
// The promo feed: "http://" + the promo host + "/lumozone_pc/launcherbanner.json".
std::string PromoBannerUrl();

// A big-banner address as it is used: "http://" is put in front unless its
// first four characters are "http" in any case ("//x" becomes "http:////x",
// "" becomes "http://").
std::string BannerAddress(std::string_view address);

// Whether a promo link names its scheme: a letter, then letters, digits,
// "+", "-" or ".", then ":" that is not followed by digits alone up to the
// end of the host part (that is a port: "www.example.kr:8080/event").
bool HasUrlScheme(std::string_view link);
// The address a promo link is opened with: "http://" in front of a link that
// names no scheme ("www.example.kr/event"), any other link as it is. The
// stored link is never changed; whether the address may be opened at all
// (http or https with a host) is the browser runner's decision.
std::string PromoLinkAddress(std::string_view link);

// The page dots' glyphs and the banner's size.
struct PageIndicator {
  int bannerWidth = 0, bannerHeight = 0;  // imgBanner
  const gfx::Bitmap& ImgS;                // the current picture's dot (blue)
  const gfx::Bitmap& imgN;                // every other dot (white)
};

// How many big banners the row of page dots can show inside the banner: the
// largest n with n dots and the n - 1 gaps between them no wider than the
// banner (35 on the 350-pixel banner), and one at least.
size_t MaxBanners(const PageIndicator& dots);

// Resamples `picture` to width x height (Lanczos) into `bitmap` and logs
// "이미지 리사이즈 완료". When that fails (an empty picture, say), logs
// "이미지 리사이즈 기존방식 사용" and makes `bitmap` a black bitmap of the banner's
// size with the picture stretched over its fixed 350 x 196 area. Never raises.
void ResizePicture(TLogFile& log, const gfx::Bitmap& picture, int width, int height,
                   gfx::Bitmap& bitmap, int bannerWidth, int bannerHeight);

// Brings every picture of the queue to the banner's size and draws into
// picture k the row of dots, centred, 2 dot heights above the bottom, with
// the blue dot at place k.
void DrawPageIndicator(TLogFile& log, TImageSlideQueue& queue, const PageIndicator& dots);

// Where the feeds show what they loaded: the big banner with its page dots,
// and the promo banner, whose hint keeps the promo link.
class BannerPanel {
 public:
  virtual ~BannerPanel() = default;
  // The big banner's size and the two dot glyphs.
  virtual PageIndicator Dots() = 0;
  // Puts a picture in the big banner.
  virtual void ShowBanner(const gfx::Bitmap& picture) = 0;
  // Shows the promo picture (a copy, stretched) and stores the link as its
  // hint; may raise.
  virtual void ShowPromo(const gfx::Bitmap& picture, const std::string& link) = 0;
};

// The two feeds with what they keep between attempts.
class BannerFeeds {
 public:
  // `listClient` carries both feeds' requests (the zone API's Accept headers
  // are set here); `pictures` makes a fresh client per picture; `clock` times
  // an attempt; `panel` shows the results.
  BannerFeeds(std::unique_ptr<net::HttpClient> listClient, net::HttpClientFactory& pictures,
              sys::Clock& clock, BannerPanel& panel);

  // One attempt of the big-banner feed, logged into `log`. The list starts
  // empty each time (a retry after failed downloads must not bring every
  // banner twice) and takes the reply's first MaxBanners entries, in order;
  // how many were left out is logged. The queue only grows. A bad picture
  // costs only its banner. True when the attempt ran to its end (an empty
  // list included), false when the request or the reply failed. Never raises.
  bool LoadBannerList(TLogFile& log);
  // One attempt of the promo feed: true only when the picture was shown and
  // its link stored. A failed attempt leaves the promo area as it was. Never
  // raises.
  bool LoadPromoBanner(TLogFile& log);

  // The feeds' one client (its address is set before each request).
  net::RestClient& Client() { return restClientList_; }

  int32_t FTryCntDownLoad = 0;
  int32_t FTryCntAdvertiseDownLoad = 0;
  TBannerList FBannerList;
  TImageSlideQueue FSlideQueue;  // the big banner's pictures and links

 private:
  net::RestClient restClientList_;
  net::HttpClientFactory& pictures_;
  sys::Clock& clock_;
  BannerPanel& panel_;
};

}  // namespace lumo
