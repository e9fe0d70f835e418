// The panel's skin: the built-in pictures (the real artwork, read from disk
// into a fake resource set), the picture buttons, the layout table, the
// z-order and the café-name label.
#include <gtest/gtest.h>

#include "Common/ResourceUtils.h"
#include "FormFixture.h"
#include "fake/FakeResources.h"
#include "gfx/Png.h"

namespace lumo {
namespace {

using testing::Artwork;

gfx::Bitmap Decode(const std::string& bytes) {
  return gfx::DecodePng({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
}

gfx::Bitmap Art(const std::string& file) { return Decode(Artwork(file)); }

// The buttons as the skin names them: field, name, table rectangle.
struct ButtonRow {
  // A pointer to member lets one static table serve the form of every test. It yields the
  // unique_ptr, so a second dereference is needed to reach the button.
  std::unique_ptr<TImageButton> TfmLUMOMain::*field;
  const char* name;  // as created; the art files are the lower-case name
  ui::Rect rect;
};
// The comic button's height of 49 is the one it has with its picture loaded; without a picture it
// stays at 50, as the test on missing pictures checks.
const ButtonRow kButtons[] = {
    {&TfmLUMOMain::FBtHome, "home1", ui::Rect::FromSize(350, 57, 70, 50)},
    {&TfmLUMOMain::FBtMovie, "movie1", ui::Rect::FromSize(350, 206, 70, 50)},
    {&TfmLUMOMain::FBtTv, "TV1", ui::Rect::FromSize(350, 156, 70, 50)},
    {&TfmLUMOMain::FBtVOD, "VOD1", ui::Rect::FromSize(350, 107, 70, 50)},
    {&TfmLUMOMain::FBtComic, "COMIC1", ui::Rect::FromSize(350, 255, 70, 49)},
    {&TfmLUMOMain::FBtHelp, "help1", ui::Rect::FromSize(0, 0, 153, 57)},
    {&TfmLUMOMain::FBtLeft, "left1", ui::Rect::FromSize(0, 109, 40, 90)},
    {&TfmLUMOMain::FBtRight, "right1", ui::Rect::FromSize(310, 109, 40, 90)},
};

// The cast to unsigned char is needed because std::tolower is undefined for negative values other
// than EOF, which a plain char may hold.
std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The skin is built during start-up, so a test that wants pictures calls AddArtwork() before
// Start(); leaving the call out is how the missing-picture case is made.
class SkinTest : public testing::FormFixture {
 protected:
  // The resource set of the .rc file: upper-case names, as the resource
  // compiler stores them.
  void AddArtwork() {
    // The type is the string "RC_DATA" here and for the buttons, which is a different resource
    // type from the numbered one used for the dots below.
    platform.resources.Add("BACKGROUND1", "RC_DATA", Artwork("background1.png"));
    for (const ButtonRow& b : kButtons)
      for (const char* state : {"n", "o", "d"}) {
        // For "TV1" in state "o" the file is "bt_tv1_o.png" and the resource "BT_TV1_O". Eight
        // buttons in three states make 24 pictures.
        std::string file = "bt_" + Lower(b.name) + "_" + state;
        std::string name = file;
        for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        platform.resources.Add(name, "RC_DATA", Artwork(file + ".png"));
      }
    // The dots go under the numbered raw-data type; stored under the string type they would not be
    // found.
    platform.resources.Add("IMGS", sys::kRcDataType, Artwork("imgs.png"));
    platform.resources.Add("IMGN", sys::kRcDataType, Artwork("imgn.png"));
  }
};

TEST_F(SkinTest, BuiltInPicturesSizeThePanelAndTheButtons) {
  AddArtwork();
  auto form = Start();
  EXPECT_EQ(form->ClientWidth(), 420);
  EXPECT_EQ(form->ClientHeight(), 306);
  EXPECT_EQ(form->imgBackground.Picture(), Art("background1.png"));

  for (const ButtonRow& b : kButtons) {
    SCOPED_TRACE(b.name);
    // The inner expression selects the unique_ptr field of this form, the outer star the button it
    // owns.
    const TImageButton& button = *((*form).*b.field);
    EXPECT_EQ(button.BoundsRect(), b.rect);
    std::string file = "bt_" + Lower(b.name);
    EXPECT_EQ(button.PictureUP(), Art(file + "_n.png"));
    // Picture() is what the button shows now; with no pointer on the panel it has to equal the
    // normal picture.
    EXPECT_EQ(button.Picture(), Art(file + "_n.png"));
    EXPECT_EQ(button.PictureOver(), Art(file + "_o.png"));
    EXPECT_EQ(button.PictureDown(), Art(file + "_d.png"));
    // The artwork has no picture for the disabled state, so this one stays empty.
    EXPECT_TRUE(button.PictureDisabled().Empty());
    // The six service buttons open their pages; the arrows step the banner.
    EXPECT_TRUE(static_cast<bool>(button.OnClick));
  }

  // The two areas join without a gap: the banner ends at 57 + 196 = 253, where the advertisement
  // starts, and that ends at 253 + 53 = 306, the panel's bottom edge.
  EXPECT_EQ(form->imgBanner.BoundsRect(), ui::Rect::FromSize(0, 57, 350, 196));
  EXPECT_EQ(form->imgBannerAdvertise.BoundsRect(), ui::Rect::FromSize(0, 253, 350, 53));

  // The page dots: pictures of the standard raw-data type, 6 x 7 and hidden.
  EXPECT_EQ(form->ImgS.Picture(), Art("imgs.png"));
  EXPECT_EQ(form->imgN.Picture(), Art("imgn.png"));
  EXPECT_EQ(form->ImgS.BoundsRect(), ui::Rect::FromSize(0, 0, 6, 7));
  EXPECT_FALSE(form->ImgS.Visible());
  EXPECT_FALSE(form->imgN.Visible());
}

TEST_F(SkinTest, VersionLabelShowsTheExecutablesFileVersionRightAligned) {
  AddArtwork();
  // Has to be in place before Start(), as the label gets its caption during start-up.
  platform.versions.AddFile(platform.exePath, "4.0.3.16");
  auto form = Start();
  const ui::Label& label = form->lbVersion;
  EXPECT_EQ(label.Caption(), "Ver.4.0.3.16");
  EXPECT_FALSE(label.AutoSize());
  EXPECT_EQ(label.BoundsRect(), ui::Rect::FromSize(170, 29, 239, 18));  // the design's height
  EXPECT_EQ(label.GetAlignment(), ui::Alignment::Right);
  EXPECT_FALSE(label.Transparent());
  // The mask drops the top byte, so only the red, green and blue parts are compared.
  EXPECT_EQ(label.Color() & 0xFFFFFFu, 0x1B1E28u);
  EXPECT_EQ(label.GetFont().height, 13);
  EXPECT_EQ(label.GetFont().color & 0xFFFFFFu, 0x9E9E9Eu);

  // Clearing the record first leaves just the texts of the one Compose() call below, in the order
  // they were drawn.
  platform.windows.text.drawn.clear();
  form->Compose();
  ASSERT_FALSE(platform.windows.text.drawn.empty());
  // Drawn last: the version label lies on top of everything.
  EXPECT_EQ(platform.windows.text.drawn.back().text, "Ver.4.0.3.16");
  EXPECT_EQ(platform.windows.text.drawn.back().box, ui::Rect::FromSize(170, 29, 239, 18));
}

TEST_F(SkinTest, ElementsLieInTheOrderTheyArePlaced) {
  AddArtwork();
  auto form = Start();
  // Controls are told apart by address. One that is not in this map, such as a page dot, is
  // skipped in the loop below, so adding such an element does not upset the expected order.
  std::map<const ui::Control*, std::string> names = {{&form->imgBackground, "background"},
                                                     {&form->imgBanner, "banner"},
                                                     {&form->imgBannerAdvertise, "advertise"},
                                                     {&form->lbAgencyName, "agencyName"},
                                                     {&form->lbVersion, "version"},
                                                     {form->FBtHome.get(), "home"},
                                                     {form->FBtMovie.get(), "movie"},
                                                     {form->FBtTv.get(), "tv"},
                                                     {form->FBtVOD.get(), "vod"},
                                                     {form->FBtComic.get(), "comic"},
                                                     {form->FBtHelp.get(), "help"},
                                                     {form->FBtLeft.get(), "left"},
                                                     {form->FBtRight.get(), "right"}};
  std::vector<std::string> order;  // bottom to top
  for (const ui::Control* c : form->Controls())
    if (names.count(c)) order.push_back(names[c]);
  // The arrows have to come after the banner: the left one, at (0, 109) and 40 by 90, lies wholly
  // inside the banner's area and would be covered by it otherwise.
  EXPECT_EQ(order, (std::vector<std::string>{"background", "agencyName", "home", "movie", "tv",
                                             "vod", "comic", "help", "banner", "left", "right",
                                             "advertise", "version"}));
}

TEST_F(SkinTest, ArrowsRunTheBannersPointerHandlers) {
  AddArtwork();
  auto form = Start();
  std::vector<std::string> log;
  // Names the control passed as the sender, so the log tells whether a shared handler ran for the
  // banner itself or for an arrow.
  auto who = [&](ui::Control& s) {
    return &s == &form->imgBanner ? "banner" : &s == form->FBtLeft.get() ? "left" : "other";
  };
  // The handlers are set after Start() and the arrows still reach them, so an arrow has to go
  // through the banner's current handler at the time of the event. A copy taken while the skin was
  // built would miss this one.
  form->imgBanner.OnMouseEnter = [&](ui::Control& s) {
    log.push_back(std::string("enter ") + who(s));
  };
  form->imgBanner.OnMouseLeave = [&](ui::Control& s) {
    log.push_back(std::string("leave ") + who(s));
  };
  ui::WindowListener& window = platform.windows.windows.at(form->Handle())->listener;
  // The point (10, 150) lies within the left arrow, 0 to 40 across and 109 to 199 down, while
  // (100, 100) is over the banner alone. Moving onto the arrow counts as leaving the banner,
  // though the arrow lies inside it.
  window.OnMouseMove({100, 100});  // the banner
  window.OnMouseMove({10, 150});   // the left arrow above it
  window.OnMouseMove({100, 100});
  EXPECT_EQ(log, (std::vector<std::string>{"enter banner", "leave banner", "enter left",
                                           "leave left", "enter banner"}));
  // Passing events on to the banner must not replace the arrow's own handling: once the pointer
  // has left, its normal picture is back.
  EXPECT_EQ(form->FBtLeft->Picture(), Art("bt_left1_n.png"));
}

TEST_F(SkinTest, MissingPicturesLeaveTheDesignAndBlankButtonsInTheirPlaces) {
  auto form = Start();
  // The design's background keeps the panel at its size.
  EXPECT_EQ(form->ClientWidth(), 420);
  EXPECT_EQ(form->ClientHeight(), 306);
  for (const ButtonRow& b : kButtons) {
    SCOPED_TRACE(b.name);
    const TImageButton& button = *((*form).*b.field);
    EXPECT_TRUE(button.Picture().Empty());
    // Blank, but where the table puts it (the comic button keeps the table's 50).
    EXPECT_EQ(button.BoundsRect().left, b.rect.left);
    EXPECT_EQ(button.BoundsRect().top, b.rect.top);
    // The height is not compared in the loop, because the table's 49 for the comic button holds
    // only with its picture loaded.
    EXPECT_EQ(button.Width(), b.rect.Width());
  }
  EXPECT_EQ(form->FBtComic->Height(), 50);
  EXPECT_TRUE(form->ImgS.Picture().Empty());
}

TEST_F(SkinTest, DotsComeFromTheNumberedRawDataTypeOnly) {
  AddArtwork();
  // A picture of the same name under the named type is not the dot.
  platform.resources.Add("IMGS", "RC_DATA", Artwork("imgn.png"));
  auto form = Start();
  // The picture added under the string type is imgn.png, so a lookup by the wrong type would show
  // up here as the wrong image.
  EXPECT_EQ(form->ImgS.Picture(), Art("imgs.png"));
}

TEST_F(SkinTest, CorruptPictureRaisesOutOfBuildSkin) {
  AddArtwork();
  std::string png = Artwork("bt_tv1_o.png");
  // Changes one byte in the middle of the file, so its start still reads as a PNG and the damage
  // only comes out while decoding.
  png[png.size() / 2] ^= 0x55;
  // Added after AddArtwork(), so that the damaged picture takes the place of the good one of the
  // same name.
  platform.resources.Add("BT_TV1_O", "RC_DATA", png);
  // A damaged picture ends start-up with an exception, unlike a missing one, which only leaves the
  // button blank.
  EXPECT_THROW(Start(), gfx::DecodeError);
}

TEST(ResourceUtils, LoadPngResourceFoundMissingAndCorrupt) {
  fake::FakeResources res;
  res.Add("PIC", "RC_DATA", Artwork("imgs.png"));
  // A single known pixel, so that any write to the target by a failed load can be seen.
  gfx::Bitmap target(1, 1, 0xFFFFFFFFu);

  // The resource exists, but under another type: the load returns false and leaves the target as
  // it was.
  EXPECT_FALSE(LoadPngResource(res, "pic", sys::kRcDataType, target));
  EXPECT_EQ(target, gfx::Bitmap(1, 1, 0xFFFFFFFFu));

  // Name and type are matched without regard to case, "pic" and "rc_data" against "PIC" and
  // "RC_DATA".
  EXPECT_TRUE(LoadPngResource(res, "pic", "rc_data", target));
  EXPECT_EQ(target, Art("imgs.png"));

  res.Add("BAD", "RC_DATA", "not a picture");
  // A resource that exists but cannot be decoded throws instead of returning false. The target
  // keeps the picture of the load before, so it may be assigned only after decoding has succeeded.
  EXPECT_THROW(LoadPngResource(res, "bad", "RC_DATA", target), gfx::DecodeError);
  EXPECT_EQ(target, Art("imgs.png"));

  auto stream = OpenResourceStream(res, "Bad", "Rc_Data");
  ASSERT_NE(stream, nullptr);
  // "not a picture" has 13 bytes. From position 4 there are 9 left, so a read of 32 returns 9 and
  // the next one 0: the end of the data is a short count, not an error.
  EXPECT_EQ(stream->Size(), 13u);
  char buf[32];
  stream->SetPosition(4);
  EXPECT_EQ(stream->Read(buf, sizeof buf), 9u);
  EXPECT_EQ(std::string(buf, 9), "a picture");
  EXPECT_EQ(stream->Read(buf, sizeof buf), 0u);
  EXPECT_EQ(OpenResourceStream(res, "missing", "RC_DATA"), nullptr);
}

TEST_F(SkinTest, AgencyNameIsRightAlignedWithinItsWidthAndCutWithAnEllipsis) {
  AddArtwork();
  auto form = Start();
  // From 170 to 409 is 239 pixels, the same span as the version label. The height is taken from
  // the label itself, so only position and width are fixed here.
  const ui::Rect box{170, 10, 409, 10 + form->lbAgencyName.Height()};

  form->FKEY_AgencyName = "루모PC방";
  form->ShowAgencyName();
  EXPECT_FALSE(form->lbAgencyName.AutoSize());
  EXPECT_EQ(form->lbAgencyName.BoundsRect(), box);
  // Showing the name moves the label to the top of the z-order; before that it lies just above the
  // background.
  EXPECT_EQ(form->Controls().back(), &form->lbAgencyName);
  platform.windows.text.drawn.clear();
  form->Compose();
  const fake::FakeText::Drawn* drawn = nullptr;
  // Finds the text by its box. No break is needed: if several share the box, the last one drawn,
  // which is the visible one, is kept.
  for (const auto& d : platform.windows.text.drawn)
    if (d.box == box) drawn = &d;
  ASSERT_NE(drawn, nullptr);
  EXPECT_EQ(drawn->text, "루모PC방");
  EXPECT_EQ(drawn->align, ui::Alignment::Right);
  EXPECT_EQ(drawn->font.name, "Tahoma");
  EXPECT_EQ(drawn->font.height, 18);
  EXPECT_EQ(drawn->font.color & 0xFFFFFFu, 0xD1D2D4u);
  EXPECT_FALSE(form->lbAgencyName.Transparent());
  EXPECT_EQ(form->lbAgencyName.Color() & 0xFFFFFFu, 0x1B1E28u);

  // The fake text is 9 pixels a character at 18 pixels: 26 fit in 239.
  form->FKEY_AgencyName = "가나다라마바사아자차카타파하가나다라마바사아자차카타파하";
  form->ShowAgencyName();
  EXPECT_EQ(form->lbAgencyName.BoundsRect(), box);
  platform.windows.text.drawn.clear();
  form->Compose();
  drawn = nullptr;
  for (const auto& d : platform.windows.text.drawn)
    if (d.box == box) drawn = &d;
  ASSERT_NE(drawn, nullptr);
  // The name has 28 characters, 252 pixels at 9 each, too wide for 239. The dots count towards the
  // limit: 23 characters and 3 dots make 26, or 234 pixels.
  EXPECT_EQ(drawn->text, "가나다라마바사아자차카타파하가나다라마바사아자...");
}

}  // namespace
}  // namespace lumo
