// The banner feeds on scripted hosts: the requests, the log lines in order,
// what the slide queue and the promo area hold afterwards, and the picture
// routines they are built from.
#include "launcher/BannerFeeds.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>

#include "LogFixture.h"
#include "ScriptedTicks.h"
#include "TestFiles.h"
#include "fake/FakeHttp.h"
#include "gfx/Gif.h"
#include "gfx/Jpeg.h"
#include "gfx/Picture.h"
#include "gfx/Png.h"
#include "gfx/Resample.h"
#include "launcher/RunChrome.h"
#include "launcher/ZoneSignIn.h"
#include "launcher/banners/lumo.WebUtils.h"
#include "lumo/Settings.h"
#include "platform/gfx/PngWriter.h"

namespace lumo {
namespace {

using Lines = std::vector<std::string>;
using gfx::Bitmap;

// A view, not a copy: the string must outlive the span. The fixtures passed in below live until
// the program ends.
std::span<const uint8_t> Bytes(const std::string& s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

// Read while the program starts. ReadFixture throws for a file it cannot read, so a missing
// fixture stops the program before any test runs.
const std::string kPng = testing::ReadFixture("png/t2_d08_13x11_n.png");
const std::string kJpeg = testing::ReadFixture("jpeg/baseline_444.jpg");
const std::string kGif = testing::ReadFixture("gif/colours2.gif");

// The feeds' REST side: a reply per address, whatever its status, as the
// REST client asks of its HTTP client; an address with no reply is not
// reachable.
class FeedHost : public net::HttpClient {
 public:
  // The defaults describe a plain success, so a test spells out only what differs.
  struct Reply {
    int status = 200;
    std::string statusText = "OK";
    std::string body;
  };
  // Error statuses are returned, not thrown, so the feeds have to check the status themselves.
  // Only an address without a reply throws.
  net::HttpResponse Send(const net::HttpRequest& request) override {
    // Recorded before the lookup, so a request that fails is counted too.
    sent.push_back(request);
    auto it = replies.find(request.url);
    if (it == replies.end())
      throw net::HttpError("The server name or address could not be resolved");
    return {it->second.status, it->second.statusText, {}, it->second.body};
  }
  std::map<std::string, Reply> replies;
  std::vector<net::HttpRequest> sent;
};

// Fully opaque values; DotRow and the pixel checks compare all 32 bits, so the dots have to be
// copied without blending.
constexpr uint32_t kBlue = gfx::Argb(255, 0x13, 0x51, 0xF9);
constexpr uint32_t kWhite = 0xFFFFFFFFu;
constexpr uint32_t kBlack = 0xFF000000u;
const std::string kPictures = "http://pictures.example/";

// The fixture is itself the panel the feeds draw on, so what they show lands in its members.
// LogFixture adds the log and the fake file system under it.
class BannerFeedsTest : public LogFixture, private BannerPanel {
 protected:
  BannerFeedsTest() {
    auto owned = std::make_unique<FeedHost>();
    // The raw pointer is taken before ownership moves to the feeds; it stays valid as long as they
    // live, and lets tests script replies later.
    host = owned.get();
    // BannerPanel is a private base, so the conversion must happen here, inside the class;
    // make_unique could not convert the fixture itself.
    BannerPanel& panel = *this;
    feeds = std::make_unique<BannerFeeds>(std::move(owned), pictures, clock, panel);
  }
  void BigBannerReply(std::string body, int status = 200, std::string text = "OK") {
    // Replaces an earlier reply for the address, so calling this again changes what the next load
    // receives.
    host->replies[BigBannerUrl()] = {status, std::move(text), std::move(body)};
  }
  void PromoReply(std::string body, int status = 200, std::string text = "OK") {
    host->replies[PromoBannerUrl()] = {status, std::move(text), std::move(body)};
  }
  // A big-banner reply listing these (picture, link) pairs; an element
  // without a link lacks the key.
  static std::string BannerJson(
      const std::vector<std::pair<std::string, std::optional<std::string>>>& banners) {
    // The strings go into the JSON unescaped, so they must hold no quotes or backslashes. The
    // title, the second, empty group and "x" are extras the feed has to cope with.
    std::string list;
    for (const auto& [img, link] : banners)
      list += (list.empty() ? "" : ",") + std::string(R"({"bottom_img":")") + img + "\"" +
              (link ? R"(,"bottom_link":")" + *link + "\"" : "") + R"(,"title":"t"})";
    return R"({"top_list":[{"bottom_list":[)" + list + R"(]},{"bottom_list":[]}],"x":1})";
  }

  bool LoadBanners() { return feeds->LoadBannerList(log); }
  bool LoadPromo() { return feeds->LoadPromoBanner(log); }

  // The banner size and the two dot pictures: ImgS marks the slide's own position, imgN the other
  // ones.
  PageIndicator Dots() override { return {350, 196, ImgS, imgN}; }
  void ShowBanner(const Bitmap& b) override { shownBanners.push_back(b); }
  void ShowPromo(const Bitmap& b, const std::string& link) override {
    // Throws before anything is stored, so a failed show leaves the old picture and hint for the
    // test to find.
    if (promoFails) throw std::runtime_error("no canvas");
    promoPicture = b;
    promoHint = link;
  }

  FeedHost* host = nullptr;
  fake::FakeHttpClientFactory pictures;
  // Two readings 450 apart, which is the elapsed time in the "완료되었습니다" lines.
  testing::ScriptedTicks clock{{1000, 1450}};
  // Declared after the picture client factory and the clock it was given, so it is destroyed
  // before them.
  std::unique_ptr<BannerFeeds> feeds;

  const Bitmap ImgS{6, 7, kBlue};
  const Bitmap imgN{6, 7, kWhite};
  std::vector<Bitmap> shownBanners;
  // A recognisable picture and, below, the hint "old": a failed promo load must leave both exactly
  // like this.
  Bitmap promoPicture{1, 1, 0xFF123456u};
  std::string promoHint = "old";
  bool promoFails = false;
};

// The colours of the dot row of a 350 x 196 banner: 'B' blue, 'W' white,
// '.' neither, sampled at each dot's place (x0 + 10 i + 3, 185) and beside it.
std::string DotRow(const Bitmap& b, int count) {
  std::string row;
  // A row of n dots, 6 wide with gaps of 4, is 6n + 4(n - 1) pixels, centred on 175. Five dots
  // take 46, so x0 is 175 - 23 = 152; 35 dots take 346, so x0 is 2.
  const int x0 = 175 - (count * 6 + (count - 1) * 4) / 2;
  for (int i = 0; i < count; ++i) {
    // Three pixels into a dot 6 wide, and row 185 of the dot's rows 182 to 188, so a shift by a
    // pixel still hits; exact edges are checked elsewhere.
    const uint32_t p = b.At(x0 + 10 * i + 3, 185);
    row += p == kBlue ? 'B' : p == kWhite ? 'W' : '.';
  }
  return row;
}

TEST(BannerAddressTest, PutsHttpInFrontUnlessItStartsWithIt) {
  const std::pair<const char*, const char*> cases[] = {
      {"cdn.example/a.png", "http://cdn.example/a.png"},
      {"HTTPS://cdn.example/a.png", "HTTPS://cdn.example/a.png"},
      {"hTtP://x/y", "hTtP://x/y"},
      {"httpfoo", "httpfoo"},  // only the first four characters count
      {"//cdn.example/a", "http:////cdn.example/a"},
      {"", "http://"},
      {"htt", "http://htt"},
      {"ftp://x", "http://ftp://x"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(BannerAddress(in), out) << in;
}

TEST(BannerListTest, KeepsOrderAndRefusesIndexesOutside) {
  TBannerList list;
  list.Add("i1", "l1");
  list.Add("i2", "l2");
  ASSERT_EQ(list.Count(), 2);
  EXPECT_EQ(list.GetBanner(1).ImageURL(), "i2");
  EXPECT_EQ(list.GetBanner(1).LinkURL(), "l2");
  // Valid indexes run from 0 to Count() - 1; the index equal to the count and a negative one must
  // both throw.
  EXPECT_THROW(list.GetBanner(2), std::out_of_range);
  EXPECT_THROW(list.GetBanner(-1), std::out_of_range);
  list.Clear();
  EXPECT_EQ(list.Count(), 0);
}

// The decoder is chosen by the bytes. The rows include a PNG named .jpg, an address without an
// extension and one that is no URL at all.
TEST_F(BannerFeedsTest, PictureIsDecodedByItsContentWhateverTheAddressSays) {
  struct Case {
    std::string url, body;
    Bitmap expected;
  };
  const Bitmap png = gfx::DecodePng(Bytes(kPng));
  const Bitmap jpeg = gfx::DecodeJpeg(Bytes(kJpeg));
  const Bitmap gif = gfx::DecodeGif(Bytes(kGif));
  const Case cases[] = {
      {kPictures + "a.png", kPng, png},
      {kPictures + "a.PNG?v=3", kPng, png},
      {kPictures + "a.jpeg?w=350&h=196", kJpeg, jpeg},
      {kPictures + "a.gif", kGif, gif},
      {kPictures + "a.jpg", kPng, png},  // named as another format
      {kPictures + "banner?id=7", kGif, gif},
      {"ng", kJpeg, jpeg},
  };
  for (const Case& c : cases) {
    pictures.Reply(c.url, c.body);
    const size_t before = pictures.sent.size();
    Bitmap picture;
    LoadPictureFromURL(pictures, c.url, picture);
    EXPECT_EQ(picture, c.expected) << c.url;
    // One request per picture: the format must not be found out by asking twice.
    EXPECT_EQ(pictures.sent.size(), before + 1) << c.url;
  }
  // Each load creates its own client, and none may be left alive afterwards.
  EXPECT_EQ(pictures.created, static_cast<int>(std::size(cases)));
  EXPECT_EQ(pictures.alive, 0);
  EXPECT_EQ(pictures.sent[0].request.method, "GET");
}

TEST_F(BannerFeedsTest, PictureAddressesGoOutWithUtf8Escapes) {
  // As a browser asks for it: the server stores the name in UTF-8.
  pictures.Reply(kPictures + "img/%EB%B0%B0%EB%84%88%201.png?v=%41", kPng);
  Bitmap picture;
  // Hangul and the blank are escaped, but the %41 already in the query stays as it is; encoding
  // its percent sign again would ask for another address.
  LoadPictureFromURL(pictures, kPictures + "img/배너 1.png?v=%41", picture);
  EXPECT_EQ(picture, gfx::DecodePng(Bytes(kPng)));
}

// A copy of a fixture that announces another size in its header.
std::string Announcing(std::string file, size_t at, std::initializer_list<uint8_t> size) {
  // Overwrites in place and does not lengthen the string, so the offset plus the new bytes must
  // lie inside the file.
  std::copy(size.begin(), size.end(), file.begin() + static_cast<long>(at));
  return file;
}
// A PNG of a few bytes that announces width x height.
std::string TinyPng(uint32_t width, uint32_t height) {
  namespace t = gfx::testing;
  // Only 64 bytes of pixel data stand behind the announced size, so a large picture can be tested
  // without building one. The 8 and 2 mean 8 bits a channel and RGB.
  const t::Bytes file = t::Png(t::Ihdr(width, height, 8, 2), t::Bytes(64, 0));
  return {file.begin(), file.end()};
}
// The side limit implies the other one: 4096 x 4096 is exactly 16777216. A refused side therefore
// gives this same text even when the area is tiny, as for 4097 x 1.
std::string TooLarge(const std::string& format, const std::string& size) {
  return format + ": picture of " + size +
         " pixels is too large (limit 4096 pixels a side and 16777216 pixels in all)";
}

TEST_F(BannerFeedsTest, PicturesLargerThanABannerNeedsAreRefusedFromTheirHeader) {
  // Finds the baseline frame header. After the two marker bytes come length (2), precision (1) and
  // height (2), so the width is at offset 7, high byte first: 20 00 is 8192. A GIF holds its width
  // at offset 6, low byte first, so there the same width is 00 20. The heights, 29 and 27, stay
  // the fixtures' own.
  const size_t sof = kJpeg.find("\xFF\xC0");
  ASSERT_NE(sof, std::string::npos);
  const struct {
    std::string name, file, error;
  } cases[] = {
      {"png", TinyPng(8192, 8192), TooLarge("PNG", "8192 x 8192")},
      {"wide-png", TinyPng(4097, 1), TooLarge("PNG", "4097 x 1")},
      {"gif", Announcing(kGif, 6, {0x00, 0x20}), TooLarge("GIF", "8192 x 27")},
      {"jpeg", Announcing(kJpeg, sof + 7, {0x20, 0x00}), TooLarge("JPEG", "8192 x 29")},
  };
  for (const auto& c : cases) {
    pictures.Reply(kPictures + c.name, c.file);
    // Starts as a 2 x 2 picture so that a write before the exception would show in the comparison
    // after it.
    Bitmap picture{2, 2};
    try {
      LoadPictureFromURL(pictures, kPictures + c.name, picture);
      ADD_FAILURE() << c.name << " decoded";
    } catch (const gfx::DecodeError& e) {
      EXPECT_EQ(e.what(), c.error) << c.name;
    }
    EXPECT_EQ(picture, Bitmap(2, 2)) << c.name;
  }
  // At the limit the header is accepted (this file then fails on its data).
  pictures.Reply(kPictures + "4096", TinyPng(4096, 1));
  // 4096 is allowed, 4097 is not. Only the wording of an error is checked here, so a later failure
  // on the pixel data does not count against the limit.
  Bitmap picture;
  try {
    LoadPictureFromURL(pictures, kPictures + "4096", picture);
  } catch (const gfx::DecodeError& e) {
    EXPECT_EQ(std::string(e.what()).find("too large"), std::string::npos) << e.what();
  }
}

TEST_F(BannerFeedsTest, DownloadFailuresRaiseAndLeaveThePicture) {
  pictures.Reply(kPictures + "missing.png", "<html>gone</html>", 404, "Not Found");
  pictures.Fail(kPictures + "refused.png", "A connection with the server could not be established");
  // Announces the full length but sends 20 bytes, so the transfer counts as failed before any
  // decoding. It raises HttpError, not DecodeError.
  pictures.Script(kPictures + "cut.png", {200,
                                          "OK",
                                          {{"Content-Length", std::to_string(kPng.size())}},
                                          kPng.substr(0, 20),
                                          std::nullopt});
  for (const char* name : {"missing.png", "refused.png", "cut.png", "unscripted.png"}) {
    Bitmap picture{2, 2};
    EXPECT_THROW(LoadPictureFromURL(pictures, kPictures + name, picture), net::HttpError) << name;
    EXPECT_EQ(picture, Bitmap(2, 2)) << name;
  }
  // Content that is none of the three formats, whatever its name.
  pictures.Reply(kPictures + "page.png", "<html>sold out</html>");
  pictures.Reply(kPictures + "empty.gif", "");
  // Two bytes are too few to recognise a JPEG, so the error is the one for an unknown format, not
  // one from the JPEG decoder.
  pictures.Reply(kPictures + "cut.jpg", kJpeg.substr(0, 2));
  for (const char* name : {"page.png", "empty.gif", "cut.jpg"}) {
    Bitmap picture{2, 2};
    try {
      LoadPictureFromURL(pictures, kPictures + name, picture);
      ADD_FAILURE() << name << " decoded";
    } catch (const gfx::DecodeError& e) {
      EXPECT_STREQ(e.what(), gfx::kUnknownPictureFormat) << name;
    }
    EXPECT_EQ(picture, Bitmap(2, 2)) << name;
  }
  // Clients are released on the throwing paths as well.
  EXPECT_EQ(pictures.alive, 0);
}

TEST_F(BannerFeedsTest, ResizeResamplesOrFallsBackToABlackBanner) {
  const Bitmap png = gfx::DecodePng(Bytes(kPng));
  Bitmap out;
  // The first size is the one to resample to, the last pair the size of the fallback.
  ResizePicture(log, png, 350, 196, out, 350, 196);
  EXPECT_EQ(out, gfx::ResampleLanczos3(png, 350, 196));

  // An empty picture cannot be resampled: the banner's size, black.
  ResizePicture(log, Bitmap(), 350, 196, out, 300, 100);
  EXPECT_EQ(out, Bitmap(300, 100, kBlack));
  EXPECT_EQ(Messages(), (Lines{"이미지 리사이즈 완료", "이미지 리사이즈 기존방식 사용"}));
}

TEST_F(BannerFeedsTest, FiveBannersLoadWithTheirDotsAndShowTheFirst) {
  BigBannerReply(BannerJson({{"pictures.example/1.png", "https://site.example/1"},
                             {kPictures + "2.jpg", "HTTPS://site.example/2"},
                             {kPictures + "3.gif", "site.example/3"},
                             {kPictures + "4.jpeg", std::nullopt},
                             {kPictures + "5.PNG", "http://site.example/5"}}));
  pictures.Reply(kPictures + "1.png", kPng);
  pictures.Reply(kPictures + "2.jpg", kJpeg);
  pictures.Reply(kPictures + "3.gif", kGif);
  pictures.Reply(kPictures + "4.jpeg", kJpeg);
  pictures.Reply(kPictures + "5.PNG", kPng);

  EXPECT_TRUE(LoadBanners());

  ASSERT_EQ(host->sent.size(), 1u);
  EXPECT_EQ(host->sent[0].method, "GET");
  EXPECT_EQ(host->sent[0].url,
            "http://" + std::string(settings::kZoneApiHost) +
                "/uiservice/banner/multi/bigbanner?apikey=" + settings::kZoneApiKey +
                "&credential=none&device=mobile&partner=lumo&lumozone=pcbang"
                "&region=kor&drm=wm&targetage=auto");
  EXPECT_EQ(host->sent[0].headers,
            (net::HttpHeaders{{"Accept", "application/json, text/plain; q=0.9, text/html;q=0.8,"},
                              {"Accept-Charset", "UTF-8, *;q=0.8"}}));
  ASSERT_EQ(pictures.sent.size(), 5u);
  EXPECT_EQ(pictures.sent[0].request.url, kPictures + "1.png");
  EXPECT_EQ(pictures.created, 5);

  // The list already holds the count line, so its size before each push is the banner's number: 1
  // for the first picture, 5 for the last.
  Lines expected = {"서버 배너 목록갯수:5"};
  for (const char* name : {"1.png", "2.jpg", "3.gif", "4.jpeg", "5.PNG"})
    expected.push_back("배너[" + std::to_string(expected.size()) + "] 다운로드:" + kPictures +
                       name + " 완료");
  // All resize lines follow all download lines: the number of dots depends on how many pictures
  // arrived, so no slide can be finished earlier.
  for (int i = 0; i < 5; ++i) expected.push_back("이미지 리사이즈 완료");
  expected.push_back("서버 배너 다운로드 1번재 시도. 완료갯수:5");
  // The message holds a bare CR. LogMessages splits at CR LF only, so it is still read as one
  // message.
  expected.push_back("배너 다운로드가 완료되었습니다.\r소요시간:450(msec)");
  EXPECT_EQ(Messages(), expected);

  ASSERT_EQ(feeds->FBannerList.Count(), 5);
  EXPECT_EQ(feeds->FBannerList.GetBanner(2).LinkURL(), "http://site.example/3");
  EXPECT_EQ(feeds->FBannerList.GetBanner(3).LinkURL(), "http://");
  ASSERT_EQ(feeds->FSlideQueue.Count(), 5);
  const Bitmap resized = gfx::ResampleLanczos3(gfx::DecodePng(Bytes(kPng)), 350, 196);
  // Slide k has its blue dot at place k, so the dots are part of each slide's picture and differ
  // from slide to slide.
  const std::string rows[] = {"BWWWW", "WBWWW", "WWBWW", "WWWBW", "WWWWB"};
  for (int k = 0; k < 5; ++k) {
    const Bitmap& b = feeds->FSlideQueue.GetImages(k);
    ASSERT_EQ(b.Width(), 350);
    ASSERT_EQ(b.Height(), 196);
    EXPECT_EQ(DotRow(b, 5), rows[k]) << k;
  }
  // Dots 6 x 7 at x 152, 162, ... 192 and y 182; the picture everywhere else.
  const Bitmap& first = feeds->FSlideQueue.GetImages(0);
  for (int y = 0; y < 196; ++y)
    for (int x = 0; x < 350; ++x) {
      // Every pixel is compared. The row covers x 152 to 197 and y 182 to 188; within each step of
      // 10, the first 6 pixels are dot and the other 4 show the picture. On the first slide only
      // the dot at x 152 to 157 is blue.
      const bool inDot = y >= 182 && y < 189 && x >= 152 && x < 198 && (x - 152) % 10 < 6;
      const uint32_t want = !inDot ? resized.At(x, y) : x < 158 ? kBlue : kWhite;
      ASSERT_EQ(first.At(x, y), want) << x << "," << y;
    }
  EXPECT_EQ(feeds->FSlideQueue.GetCurrentURL(), "https://site.example/1");
  ASSERT_EQ(shownBanners.size(), 1u);
  // What the panel received is the finished slide, dots included.
  EXPECT_EQ(shownBanners[0], first);
}

// Three of five fail, by status, by content and by size. Each costs one log line and the loop goes
// on, and the load still reports success.
TEST_F(BannerFeedsTest, BadPicturesCostOnlyTheirBanner) {
  BigBannerReply(BannerJson({{kPictures + "gone.png", "http://a"},
                             {kPictures + "1.png?v=3", "http://b"},
                             {kPictures + "page.png", "http://c"},
                             {kPictures + "huge.png", "http://d"},
                             {kPictures + "배너 2.gif", "http://e"}}));
  pictures.Reply(kPictures + "gone.png", "", 404, "Not Found");
  pictures.Reply(kPictures + "1.png?v=3", kPng);
  pictures.Reply(kPictures + "page.png", "<html>sold out</html>");
  pictures.Reply(kPictures + "huge.png", TinyPng(8192, 8192));
  pictures.Reply(kPictures + "%EB%B0%B0%EB%84%88%202.gif", kGif);

  EXPECT_TRUE(LoadBanners());
  // The number in a download line is the place in the server's list, not a count of successes: the
  // second picture that loads is logged as 5.
  EXPECT_EQ(Messages(),
            (Lines{"서버 배너 목록갯수:5", "배너다운로드 오류:HTTP/1.1 404 Not Found",
                   "배너[2] 다운로드:" + kPictures + "1.png?v=3 완료",
                   std::string("배너다운로드 오류:") + gfx::kUnknownPictureFormat,
                   "배너다운로드 오류:" + TooLarge("PNG", "8192 x 8192"),
                   "배너[5] 다운로드:" + kPictures + "배너 2.gif 완료", "이미지 리사이즈 완료",
                   "이미지 리사이즈 완료", "서버 배너 다운로드 1번재 시도. 완료갯수:2",
                   "배너 다운로드가 완료되었습니다.\r소요시간:450(msec)"}));
  ASSERT_EQ(feeds->FSlideQueue.Count(), 2);
  // The address with a query shows its picture, not a black frame.
  const Bitmap resized = gfx::ResampleLanczos3(gfx::DecodePng(Bytes(kPng)), 350, 196);
  EXPECT_EQ(feeds->FSlideQueue.GetImages(0).At(0, 0), resized.At(0, 0));
  EXPECT_EQ(feeds->FSlideQueue.GetImages(0).At(349, 100), resized.At(349, 100));
  // Two pictures arrived, so the row has two dots, not five.
  EXPECT_EQ(DotRow(feeds->FSlideQueue.GetImages(0), 2), "BW");
  EXPECT_EQ(DotRow(feeds->FSlideQueue.GetImages(1), 2), "WB");
  // Links stay with their pictures: after the first banner drops out, the current link is the
  // second one's.
  EXPECT_EQ(feeds->FSlideQueue.GetCurrentURL(), "http://b");
}

// Forty banners are offered to a row with room for 35. The first 35 are kept in order, and the
// other five are not even downloaded.
TEST_F(BannerFeedsTest, TakesOnlyTheBannersTheDotRowCanShow) {
  std::vector<std::pair<std::string, std::optional<std::string>>> list;
  for (int i = 1; i <= 40; ++i)
    list.push_back({kPictures + std::to_string(i) + ".gif", "http://l"});
  BigBannerReply(BannerJson(list));
  for (const auto& banner : list) pictures.Reply(banner.first, kGif);

  EXPECT_TRUE(LoadBanners());
  const Lines lines = Messages();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[0], "서버 배너 목록갯수:40");
  EXPECT_EQ(lines[1], "서버 배너 목록갯수 초과. 최대 35개만 사용, 제외갯수:5");
  EXPECT_EQ(feeds->FBannerList.Count(), 35);
  ASSERT_EQ(pictures.sent.size(), 35u);
  EXPECT_EQ(pictures.sent[34].request.url, kPictures + "35.gif");
  ASSERT_EQ(feeds->FSlideQueue.Count(), 35);
  // The row of 35 dots takes 346 of the banner's 350 pixels.
  EXPECT_EQ(DotRow(feeds->FSlideQueue.GetImages(34), 35), std::string(34, 'W') + "B");

  // n dots need 10n - 4 pixels: 346 holds exactly 35, and one pixel less holds 34. Width 0 still
  // gives 1, so the limit never falls to none.
  const std::pair<int, size_t> widths[] = {{350, 35}, {346, 35}, {345, 34},
                                           {16, 2},   {6, 1},    {0, 1}};
  for (const auto& [width, most] : widths)
    EXPECT_EQ(MaxBanners(PageIndicator{width, 196, ImgS, imgN}), most) << width;
}

TEST_F(BannerFeedsTest, OneBannerHasOneBlueDotInTheMiddle) {
  BigBannerReply(BannerJson({{kPictures + "1.png", "http://a"}}));
  pictures.Reply(kPictures + "1.png", kPng);
  EXPECT_TRUE(LoadBanners());
  const Bitmap& b = feeds->FSlideQueue.GetImages(0);
  // A single dot covers x 172 to 177, so the pixels at 171 and 178 must belong to the picture.
  EXPECT_EQ(b.At(172, 182), kBlue);  // x = 350 div 2 - 3
  EXPECT_EQ(b.At(177, 188), kBlue);
  EXPECT_NE(b.At(171, 182), kBlue);
  EXPECT_NE(b.At(178, 182), kBlue);
}

// An empty list is a valid answer, not a failure: the load returns true and logs its end, but the
// panel is not called, so whatever it showed stays.
TEST_F(BannerFeedsTest, EmptyBottomListRunsToItsEndWithNothingShown) {
  BigBannerReply(R"({"top_list":[{"bottom_list":[]}]})");
  EXPECT_TRUE(LoadBanners());
  EXPECT_EQ(Messages(), (Lines{"서버 배너 목록갯수:0", "서버 배너 다운로드 1번재 시도. 완료갯수:0",
                               "배너 다운로드가 완료되었습니다.\r소요시간:450(msec)"}));
  EXPECT_EQ(feeds->FSlideQueue.Count(), 0);
  EXPECT_TRUE(shownBanners.empty());
}

// Here the list itself is unusable, so the load returns false with a single log line and no
// picture is requested. That differs from a failed picture, which is logged and passed over.
TEST_F(BannerFeedsTest, FailedBigBannerRepliesEndOnTheOuterPath) {
  struct Case {
    const char* name;
    int status;
    std::string body;
    bool reachable = true;
  };
  // The 500 row holds a proper list, so the status alone must refuse it. The 256-character link is
  // one longer than a text field of 255 takes.
  const Case cases[] = {
      {"empty top_list", 200, R"({"top_list":[]})"},
      {"no top_list", 200, R"({"other":1})"},
      {"not JSON", 200, "<html>maintenance</html>"},
      {"a value longer than a text field", 200,
       R"({"top_list":[{"bottom_list":[{"bottom_img":"a","bottom_link":")" + std::string(256, 'x') +
           R"("}]}]})"},
      {"no bottom_img in any element", 200,
       R"({"top_list":[{"bottom_list":[{"bottom_link":"x"}]}]})"},
      {"500", 500, R"({"top_list":[{"bottom_list":[{"bottom_img":"a","bottom_link":"b"}]}]})"},
      {"404 page", 404, "<html>Not Found</html>"},
      {"no reply", 0, "", false},
  };
  // The feeds object is shared by all rows, so its attempt counter runs on, and each row expects
  // the next number.
  int attempt = 0;
  for (const Case& c : cases) {
    host->replies.clear();
    if (c.reachable) BigBannerReply(c.body, c.status, c.status == 200 ? "OK" : "Error");
    const size_t before = Messages().size();
    EXPECT_FALSE(LoadBanners()) << c.name;
    const Lines lines = Messages();
    ASSERT_EQ(lines.size(), before + 1) << c.name;
    const std::string prefix = "배너다운로드 오류. " + std::to_string(++attempt) + "번째 시도 :";
    EXPECT_EQ(lines.back().substr(0, prefix.size()), prefix) << c.name;
    // Some reason must follow the prefix, but its wording is left open.
    EXPECT_GT(lines.back().size(), prefix.size()) << c.name;
  }
  EXPECT_EQ(feeds->FTryCntDownLoad, attempt);
  EXPECT_EQ(feeds->FBannerList.Count(), 0);
  EXPECT_EQ(feeds->FSlideQueue.Count(), 0);
  EXPECT_TRUE(pictures.sent.empty());
}

// The first load reads the list but gets no picture, and still returns true. The second must start
// from an empty list, or it would hold four banners instead of two.
TEST_F(BannerFeedsTest, RetryAfterFailedDownloadsBringsEachBannerOnce) {
  BigBannerReply(
      BannerJson({{kPictures + "1.png", "http://a"}, {kPictures + "2.png", "http://b"}}));
  pictures.Fail(kPictures + "1.png", "timed out");
  pictures.Fail(kPictures + "2.png", "timed out");
  EXPECT_TRUE(LoadBanners());
  EXPECT_EQ(feeds->FSlideQueue.Count(), 0);

  // A reply replaces the failure scripted for the same address.
  pictures.Reply(kPictures + "1.png", kPng);
  pictures.Reply(kPictures + "2.png", kPng);
  EXPECT_TRUE(LoadBanners());
  EXPECT_EQ(feeds->FTryCntDownLoad, 2);
  EXPECT_EQ(feeds->FBannerList.Count(), 2);
  EXPECT_EQ(feeds->FSlideQueue.Count(), 2);
  EXPECT_EQ(Messages().back(), "배너 다운로드가 완료되었습니다.\r소요시간:450(msec)");
  EXPECT_EQ(Messages()[Messages().size() - 2], "서버 배너 다운로드 2번재 시도. 완료갯수:2");
}

// The backslash escapes stand in raw strings, so the JSON parser turns them into tab and line end,
// which are then trimmed along with the blanks. The third entry has no link but still counts
// towards the logged 3.
const std::string kPromoList =
    R"({"returnCode":200,"result":{"list":[)"
    R"({"image":" \thttp://pictures.example/promo.png \r\n","linkurl":"  http://promo.example/go?a=1 "},)"
    R"({"image":"http://pictures.example/second.png","linkurl":"http://second"},)"
    R"({"image":"http://pictures.example/third.png"}]}})";

TEST_F(BannerFeedsTest, PromoShowsTheFirstPictureAndStoresItsTrimmedLink) {
  PromoReply(kPromoList);
  pictures.Reply(kPictures + "promo.png", kPng);
  EXPECT_TRUE(LoadPromo());
  ASSERT_EQ(host->sent.size(), 1u);
  EXPECT_EQ(host->sent[0].url,
            "http://" + std::string(settings::kPromoHost) + "/lumozone_pc/launcherbanner.json");
  EXPECT_EQ(host->sent[0].headers.size(), 2u);
  // Only the first of the three pictures is asked for.
  ASSERT_EQ(pictures.sent.size(), 1u);
  EXPECT_EQ(promoPicture, gfx::DecodePng(Bytes(kPng)));  // as decoded, not resized
  EXPECT_EQ(promoHint, "http://promo.example/go?a=1");
  EXPECT_EQ(Messages(), (Lines{"홍보배너 목록갯수:3",
                               "홍보배너 다운로드가 완료되었습니다.\r소요시간:450(msec)"}));
  EXPECT_EQ(feeds->FTryCntAdvertiseDownLoad, 1);
}

// The return code is a string here and a number in the list above; both forms of 200 are accepted.
TEST_F(BannerFeedsTest, PromoPictureIsDecodedByContentAndAnEmptyLinkCountsAsMissing) {
  PromoReply(
      R"({"returnCode":"200","result":{"list":[{"image":"http://pictures.example/p?id=1","linkurl":""}]}})");
  pictures.Reply(kPictures + "p?id=1", kGif);
  EXPECT_TRUE(LoadPromo());
  EXPECT_EQ(promoPicture, gfx::DecodeGif(Bytes(kGif)));
  EXPECT_EQ(promoHint, "");  // an empty link: the promo still counts as missing
}

// Each row breaks another step: the return code, an empty list, the HTTP status, the download, the
// picture's size and finally the showing. Once a list was read, its count line precedes the error.
TEST_F(BannerFeedsTest, PromoFailuresLeaveTheAreaAsItWas) {
  const Lines kHttp500 = {"홍보배너목록 요청 오류. HTTP ERROR CODE:500",
                          "홍보배너목록 요청 오류. HTTP ERROR TEXT:Internal Server Error",
                          "홍보배너목록 요청 오류. HTTP ERROR MESSAGE:boom"};
  struct Case {
    const char* name;
    int status;
    std::string body;
    Lines lines;
    bool showFails = false;
  };
  const std::string kOk =
      R"({"returnCode":"200","result":{"list":[{"image":"http://pictures.example/p.png","linkurl":"http://l"}]}})";
  const Case cases[] = {
      {"returnCode 500",
       200,
       R"({"returnCode":500,"message":"down"})",
       {"홍보배너목록 요청 1번째 시도. 오류:500", "홍보배너목록 요청 오류. HTTP ERROR CODE:200",
        "홍보배너목록 요청 오류. HTTP ERROR TEXT:OK",
        R"(홍보배너목록 요청 오류. HTTP ERROR MESSAGE:{"returnCode":500,"message":"down"})",
        kLogSeparator}},
      {"empty list",
       200,
       R"({"returnCode":"200","result":{"list":[]}})",
       {"홍보배너목록 자료가 없습니다."}},
      {"HTTP 500",
       500,
       "boom",
       {"홍보배너목록 요청 오류. 1번째 시도 :HTTP/1.1 500 Internal Server Error", kHttp500[0],
        kHttp500[1], kHttp500[2]}},
      {"picture unreachable",
       200,
       R"({"returnCode":"200","result":{"list":[{"image":"http://pictures.example/none.png","linkurl":"http://l"}]}})",
       {"홍보배너 목록갯수:1",
        "홍보 배너다운로드 오류:(http://pictures.example/none.png) The server name or address "
        "could not be resolved"}},
      {"picture too large",
       200,
       R"({"returnCode":"200","result":{"list":[{"image":"http://pictures.example/huge.png","linkurl":"http://l"}]}})",
       {"홍보배너 목록갯수:1", "홍보 배너다운로드 오류:(http://pictures.example/huge.png) " +
                                   TooLarge("PNG", "8192 x 8192")}},
      {"picture not shown",
       200,
       kOk,
       {"홍보배너 목록갯수:1",
        "홍보 배너다운로드 이미지 적용 오류:(http://pictures.example/p.png) no canvas"},
       true},
  };
  for (const Case& c : cases) {
    // The log is shared by all rows, so only the messages added after this point are compared.
    const size_t before = Messages().size();
    PromoReply(c.body, c.status, c.status == 500 ? "Internal Server Error" : "OK");
    pictures.Reply(kPictures + "p.png", kPng);
    pictures.Reply(kPictures + "huge.png", TinyPng(8192, 8192));
    promoFails = c.showFails;
    // Set back so that every row logs itself as attempt 1.
    feeds->FTryCntAdvertiseDownLoad = 0;
    EXPECT_FALSE(LoadPromo()) << c.name;
    const Lines lines = Messages();
    EXPECT_EQ(Lines(lines.begin() + static_cast<long>(before), lines.end()), c.lines) << c.name;
    EXPECT_EQ(promoPicture, Bitmap(1, 1, 0xFF123456u)) << c.name;
    EXPECT_EQ(promoHint, "old") << c.name;
  }
}

TEST_F(BannerFeedsTest, PromoWithoutReplyOrJsonLogsTheResponseItHolds) {
  // Without a response the details still have three lines, with code 0 and an empty message. Each
  // failed attempt therefore writes four lines, eight for the two.
  EXPECT_FALSE(LoadPromo());  // nothing answers
  PromoReply("<html>moved</html>", 404, "Not Found");
  EXPECT_FALSE(LoadPromo());
  const Lines lines = Messages();
  ASSERT_EQ(lines.size(), 8u);
  EXPECT_EQ(lines[0],
            "홍보배너목록 요청 오류. 1번째 시도 :The server name or address could not be resolved");
  EXPECT_EQ(lines[1], "홍보배너목록 요청 오류. HTTP ERROR CODE:0");
  EXPECT_EQ(lines[3], "홍보배너목록 요청 오류. HTTP ERROR MESSAGE:");
  // The reason after the prefix is not pinned down, since it comes from handling a page that is
  // not JSON.
  EXPECT_TRUE(lines[4].starts_with("홍보배너목록 요청 오류. 2번째 시도 :")) << lines[4];
  EXPECT_EQ(lines[5], "홍보배너목록 요청 오류. HTTP ERROR CODE:404");
  EXPECT_EQ(lines[6], "홍보배너목록 요청 오류. HTTP ERROR TEXT:Not Found");
  EXPECT_EQ(lines[7], "홍보배너목록 요청 오류. HTTP ERROR MESSAGE:<html>moved</html>");
}

// Puts the same two values in every place the log lines draw on: query strings, JSON bodies,
// status texts and the return code itself. Successful and failed paths of both feeds are covered.
TEST_F(BannerFeedsTest, ALongCredentialOrTheKeyNeverReachesTheLog) {
  const std::string credential = "Q1VBAWDIFMxSZU1sScD9DTZ0EEkaYHTuYRDo+/==";
  const std::string key = settings::kZoneApiKey;
  const std::string secrets = "?apikey=" + key + "&credential=" + credential;
  // The JSON spelling of the same values, since a name in quotes followed by a colon has to be
  // recognised as well as name=value in an address.
  const std::string inJson =
      R"("credential":")" + credential + R"(","apikey":")" + key + R"(","key":")" + key + "\"";

  // The big banner: an address that loads, one that fails, a failed list.
  BigBannerReply(BannerJson(
      {{kPictures + "1.png" + secrets, "http://a"}, {kPictures + "2.png" + secrets, "http://b"}}));
  pictures.Reply(kPictures + "1.png" + secrets, kPng);
  pictures.Reply(kPictures + "2.png" + secrets, "", 404, "Not Found credential=" + credential);
  EXPECT_TRUE(LoadBanners());
  BigBannerReply("{" + inJson + "}", 500, "Error " + key);
  EXPECT_FALSE(LoadBanners());

  // The promo: a failing returnCode, a failed request, a picture that does
  // not come and one that cannot be shown.
  PromoReply(R"({"returnCode":"credential=)" + credential + "\"," + inJson + "}");
  EXPECT_FALSE(LoadPromo());
  PromoReply("<p>" + inJson + "</p>", 502, "Bad Gateway credential=" + credential);
  EXPECT_FALSE(LoadPromo());
  const std::string list = R"({"returnCode":"200","result":{"list":[{"image":")" + kPictures +
                           "p.png" + secrets + R"(","linkurl":"http://l"}]}})";
  PromoReply(list);
  pictures.Fail(kPictures + "p.png" + secrets, "refused");
  EXPECT_FALSE(LoadPromo());
  pictures.Reply(kPictures + "p.png" + secrets, kPng);
  promoFails = true;
  EXPECT_FALSE(LoadPromo());

  // Reads the raw bytes of the file, not the parsed messages, so nothing can be hidden by how
  // lines are split.
  const std::string raw = env.files.Contents(kLog);
  // Ten characters of the credential may be logged, so finding eleven means that the shortening
  // did not happen.
  EXPECT_EQ(raw.find(credential.substr(0, 11)), std::string::npos) << raw;
  EXPECT_EQ(raw.find(key), std::string::npos) << raw;
  // The address is still logged in recognisable form: the key as asterisks, the credential as its
  // first ten characters and " ...".
  EXPECT_NE(env.ansi.ToUtf8(raw).find(
                "배너[1] 다운로드:" + kPictures +
                "1.png?apikey=********&credential=" + credential.substr(0, 10) + " ... 완료"),
            std::string::npos)
      << raw;
}

TEST(BannerLinksTest, BothFeedsLinksAsTheBrowserGetsThem) {
  // The address handed to the browser for a promo link and for a big-banner
  // link; "" when nothing is opened.
  const struct {
    const char *link, *promo, *big;
  } cases[] = {
      {"http://a.kr/x", "http://a.kr/x", "http://a.kr/x"},
      {"HTTPS://a.kr/x", "HTTPS://a.kr/x", "HTTPS://a.kr/x"},
      {"www.example.kr/event", "http://www.example.kr/event", "http://www.example.kr/event"},
      {"www.example.kr:8080/e?a=1", "http://www.example.kr:8080/e?a=1",
       "http://www.example.kr:8080/e?a=1"},
      {"localhost:8080", "http://localhost:8080", "http://localhost:8080"},
      {"a.kr/x y\"z", "http://a.kr/x%20y%22z", "http://a.kr/x%20y%22z"},
      {"javascript:alert(1)", "", "http://javascript:alert(1)"},
      {"file:///C:/x.exe", "", "http://file:///C:/x.exe"},
      {"C:\\windows\\notepad.exe", "", "http://C:%5Cwindows%5Cnotepad.exe"},
      {"mailto:a@b.kr", "", "http://mailto:a@b.kr"},
      {"ftp://a.kr/x", "", "http://ftp://a.kr/x"},
      {"x-y.z+1:abc", "", "http://x-y.z+1:abc"},
      {"a.kr:", "", "http://a.kr:"},
      {"//a.kr/x", "", ""},
      {"http:/a.kr", "", ""},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    std::string reason;
    EXPECT_EQ(SafeBrowserAddress(PromoLinkAddress(c.link), reason).value_or(""), c.promo) << c.link;
    EXPECT_EQ(SafeBrowserAddress(BannerAddress(c.link), reason).value_or(""), c.big) << c.link;
  }
  // A colon followed by a port number is no scheme, so "localhost:8080" and "a.kr:80?x" count as
  // hosts. A scheme may contain a plus sign but must not begin with a digit. With nothing after
  // the colon, "a.kr:" is taken for a scheme, and the promo link is dropped.
  EXPECT_TRUE(HasUrlScheme("git+ssh://a"));
  EXPECT_FALSE(HasUrlScheme("1a:b"));
  EXPECT_FALSE(HasUrlScheme("a.kr:80?x"));
}

}  // namespace
}  // namespace lumo
