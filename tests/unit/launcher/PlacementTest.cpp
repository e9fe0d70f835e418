// Window placement above the taskbar, at start and after a display change.
#include "FormFixture.h"
#include "launcher/Placement.h"

namespace lumo {
namespace {

using Lines = std::vector<std::string>;

// The fixed head of the line. The numbers follow it as left, top and width, where the width is
// right minus left: a bar from 1858 to 1920 shows Width=62.
const char kTaskbarLine[] = "DoAdjustWindowPosition Taskbar 정보 읽기 완료. Taskbar left=";
const char kMonitorLine[] = "DoAdjustWindowPosition Primary Monitor 탐색완료. 화면위치 ";
const char kTaskbarError[] = "DoAdjustWindowPosition Taskbar 정보 읽기 오류";

// One start of the form: what the system reports, then where the panel must stand and what the log
// must begin with.
struct PlacementRow {
  const char* name;
  std::vector<ui::MonitorInfo> monitors;
  // The answer comes first, then left, top, right and bottom. Only an answer of 1 makes the
  // rectangle count: with 0 the same numbers log the error line and the panel goes down to the
  // screen's edge.
  sys::TaskbarPosition taskbar;
  // The work area the system reports for the primary monitor.
  sys::ScreenRect workArea;
  // Matters even when the reported rectangle stays the same: a bar at 1040 gives y = 1040 - 306 =
  // 734, the same bar hidden gives 1080 - 306 = 774.
  bool autoHide;
  int x, y;
  // Only the beginning of the log, in order. The row without a primary monitor has the program's
  // start line second, which shows that no monitor line is written and the panel stays at (0,0).
  Lines log;
};

// The rows run through TEST_P; a TEST_F further down shares the fixture and must not call
// GetParam, as it has no row.
class PlacementTable : public testing::FormFixture,
                       public ::testing::WithParamInterface<PlacementRow> {};

// The flag marks the primary monitor, the rectangle is left, top, right, bottom. The second
// monitor begins where this one ends, at x = 1920, so a panel placed by the wrong monitor shows in
// the expected x.
const ui::MonitorInfo kPrimary{true, {0, 0, 1920, 1080}};
const ui::MonitorInfo kSecond{false, {1920, 0, 3200, 1024}};
const sys::ScreenRect kWhole{0, 0, 1920, 1080};
const sys::ScreenRect kAboveBottomBar{0, 0, 1920, 1040};

// The whole desktop is set up before Start, because the form takes its place while starting and
// nothing here moves it afterwards.
TEST_P(PlacementTable, PanelStandsClearOfTheTaskbar) {
  const PlacementRow& row = GetParam();
  platform.windows.monitors = row.monitors;
  platform.windows.Send(app.Handle(), ui::WM_WTSSESSION_CHANGE_, 0, 0);
  platform.taskbar.position = row.taskbar;
  platform.taskbar.autoHide = row.autoHide;
  platform.monitorInfo.primary = sys::MonitorArea{kWhole, row.workArea};
  auto form = Start();
  EXPECT_EQ(form->Left(), row.x);
  EXPECT_EQ(form->Top(), row.y);
  // The corner is worked out from this size, so a panel of another size would stand wrong even at
  // the right left and top.
  EXPECT_EQ(form->ClientWidth(), 420);
  EXPECT_EQ(form->ClientHeight(), 306);
  Lines log = Messages();
  // Cuts off what the start logs later. A log that is too short is padded with empty strings, so
  // the comparison fails instead of reading past the end.
  log.resize(row.log.size());  // the placement lines come first
  EXPECT_EQ(log, row.log);
}

std::string TaskbarLine(const char* shown) { return kTaskbarLine + std::string(shown); }
std::string MonitorLine(const char* shown) { return kMonitorLine + std::string(shown); }

// One row a line.
// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Rows, PlacementTable,
    ::testing::Values(
        PlacementRow{"BottomTaskbar40High", {kPrimary}, {1, 0, 1040, 1920, 1080}, kAboveBottomBar, false, 1500, 734, {TaskbarLine("0, Top=1040, Width=1920"), MonitorLine("(1500,734)")}},
        PlacementRow{"RightTaskbar62Wide", {kPrimary}, {1, 1858, 0, 1920, 1080}, {0, 0, 1858, 1080}, false, 1438, 774, {TaskbarLine("1858, Top=0, Width=62"), MonitorLine("(1438,774)")}},
        PlacementRow{"TaskbarNotAvailable", {kPrimary}, {0, 0, 1040, 1920, 1080}, kWhole, false, 1500, 774, {kTaskbarError, MonitorLine("(1500,774)")}},
        PlacementRow{"SecondMonitorListedFirst", {kSecond, kPrimary}, {1, 0, 1040, 1920, 1080}, kAboveBottomBar, false, 1500, 734, {TaskbarLine("0, Top=1040, Width=1920"), MonitorLine("(1500,734)")}},
        PlacementRow{"SecondMonitorListedLast", {kPrimary, kSecond}, {1, 0, 1040, 1920, 1080}, kAboveBottomBar, false, 1500, 734, {TaskbarLine("0, Top=1040, Width=1920"), MonitorLine("(1500,734)")}},
        // Read as a bottom taskbar, a top one used to leave a gap of its
        // height under the panel; the panel now sits in the work area's corner.
        PlacementRow{"TopTaskbarPanelInTheCorner", {kPrimary}, {1, 0, 0, 1920, 40}, {0, 40, 1920, 1080}, false, 1500, 774, {TaskbarLine("0, Top=0, Width=1920"), MonitorLine("(1500,774)")}},
        // Read as a bottom taskbar as high as the screen, a left one used to
        // put the panel at y = -306, above the screen.
        PlacementRow{"LeftTaskbarPanelOnTheScreen", {kPrimary}, {1, 0, 0, 62, 1080}, {62, 0, 1920, 1080}, false, 1500, 774, {TaskbarLine("0, Top=0, Width=62"), MonitorLine("(1500,774)")}},
        // The shell reports where a hidden taskbar shows up; it keeps no room free.
        PlacementRow{"AutoHiddenTaskbarCountsAsAbsent", {kPrimary}, {1, 0, 1040, 1920, 1080}, kWhole, true, 1500, 774, {TaskbarLine("0, Top=1040, Width=1920"), MonitorLine("(1500,774)")}},
        PlacementRow{"TaskbarOnTheSecondMonitor", {kPrimary, kSecond}, {1, 1920, 984, 3200, 1024}, kWhole, false, 1500, 774, {TaskbarLine("1920, Top=984, Width=1280"), MonitorLine("(1500,774)")}},
        PlacementRow{"NoPrimaryMonitor", {kSecond}, {1, 0, 1040, 1920, 1080}, kAboveBottomBar, false, 0, 0, {TaskbarLine("0, Top=1040, Width=1920"), "프로그램 시작"}}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

TEST(PanelCornerTest, CornerOfThePrimaryMonitorClearOfTheTaskbar) {
  // The 420 x 306 panel on a 1920 x 1080 primary monitor unless a case says otherwise.
  const ui::Rect hd{0, 0, 1920, 1080};
  // Calls the placement arithmetic directly, without a form, for layouts that would be tedious to
  // set up as a whole desktop.
  struct Case {
    const char* name;
    sys::TaskbarPosition reported;
    ui::Rect monitor;
    // Counted from the monitor's own top left corner, not from the desktop's: the monitor at x =
    // -1920 still has a work area starting at 0.
    ui::Rect workArea;
    // Also relative to the monitor, and never negative. A 400 x 300 monitor would give 400 - 420 =
    // -20 and 300 - 306 = -6, and both become 0. A work area from 62 to 450 is too narrow for the
    // panel, which then stands at 450 - 420 = 30, over the left bar but on the monitor.
    ui::Point corner;
  } cases[] = {
      // The taskbar's own rule: along the bottom or the right edge.
      {"bottom", {1, 0, 1040, 1920, 1080}, hd, {0, 0, 1920, 1040}, {1500, 734}},
      {"right", {1, 1858, 0, 1920, 1080}, hd, {0, 0, 1858, 1080}, {1438, 774}},
      {"bottom, work area not reported", {1, 0, 1040, 1920, 1080}, hd, hd, {1500, 734}},
      {"only the monitor's size counts",
       {1, 0, 1040, 1920, 1080},
       {-1920, 0, 0, 1080},
       {0, 0, 1920, 1040},
       {1500, 734}},
      // Every other layout goes by the work area.
      {"left (was y = -306)", {1, 0, 0, 62, 1080}, hd, {62, 0, 1920, 1080}, {1500, 774}},
      {"top (was a gap of its height)", {1, 0, 0, 1920, 40}, hd, {0, 40, 1920, 1080}, {1500, 774}},
      {"not reported", {0, 0, 1040, 1920, 1080}, hd, hd, {1500, 774}},
      {"not reported, another bar holds the bottom",
       {0, 0, 0, 0, 0},
       hd,
       {0, 0, 1920, 1000},
       {1500, 694}},
      {"bottom, hanging over the monitor's edges",
       {1, -2, 1038, 1922, 1082},
       hd,
       {0, 0, 1920, 1038},
       {1500, 732}},
      {"bottom of a monitor on the right", {1, 1920, 1040, 3840, 1080}, hd, hd, {1500, 774}},
      // Its left edge is not 0: the taskbar's rule would read a right taskbar and go to x = -420.
      {"bottom of a monitor on the left", {1, -1920, 1040, 0, 1080}, hd, hd, {1500, 774}},
      {"right of a monitor on the left", {1, -62, 0, 0, 1080}, hd, hd, {1500, 774}},
      {"bottom of a monitor below", {1, 0, 1080, 1920, 1120}, hd, hd, {1500, 774}},
      {"left of a monitor on the right", {1, 1920, 0, 1982, 1080}, hd, hd, {1500, 774}},
      // Always on the monitor.
      {"monitor smaller than the panel",
       {0, 0, 0, 0, 0},
       {0, 0, 400, 300},
       {0, 0, 400, 300},
       {0, 0}},
      {"monitor smaller than the panel, bottom taskbar",
       {1, 0, 260, 400, 300},
       {0, 0, 400, 300},
       {0, 0, 400, 260},
       {0, 0}},
      {"monitor narrower than the panel",
       {1, 0, 1040, 400, 1080},
       {0, 0, 400, 1080},
       {0, 0, 400, 1040},
       {0, 734}},
      {"work area narrower than the panel, monitor wide enough",
       {1, 0, 0, 62, 1080},
       {0, 0, 450, 1080},
       {62, 0, 450, 1080},
       {30, 774}},
  };
  for (const Case& c : cases) {
    // An unanswered query becomes an empty optional, and the work area alone decides: one that
    // ends at 1000 gives y = 1000 - 306 = 694.
    std::optional<TaskbarBox> taskbar = ReadTaskbar(c.reported);
    // The answer decides, not the rectangle: one case carries a plausible bottom bar with answer 0
    // and must still yield no taskbar.
    EXPECT_EQ(taskbar.has_value(), c.reported.answer == 1) << c.name;
    EXPECT_EQ(PanelCorner(c.monitor, c.workArea, {420, 306}, taskbar), c.corner) << c.name;
  }
}

// The reported area is moved to the monitor's own origin and cut to its size; if it can't be used,
// the whole monitor takes its place, so the placement has an area that is not empty to work with.
TEST(PanelCornerTest, WorkAreaOfThePrimaryMonitor) {
  const ui::Rect hd{0, 0, 1920, 1080};
  struct Case {
    const char* name;
    ui::Rect monitor;
    // First the monitor the system means, then its work area, both in desktop coordinates. A
    // monitor of another size than the form's makes the report count as missing, as may happen
    // around a change of resolution.
    std::optional<sys::MonitorArea> reported;
    ui::Rect workArea;
  } cases[] = {
      {"as reported",
       hd,
       sys::MonitorArea{{0, 0, 1920, 1080}, {62, 0, 1920, 1080}},
       {62, 0, 1920, 1080}},
      {"not reported: the whole monitor", hd, std::nullopt, hd},
      {"reported for a monitor of another size", hd,
       sys::MonitorArea{{0, 0, 1280, 720}, {0, 0, 1280, 680}}, hd},
      {"in the monitor's own coordinates",
       {-1920, 0, 0, 1080},
       sys::MonitorArea{{-1920, 0, 0, 1080}, {-1920, 0, 0, 1040}},
       {0, 0, 1920, 1040}},
      {"cut to the monitor",
       hd,
       sys::MonitorArea{{0, 0, 1920, 1080}, {-5, 40, 1930, 1090}},
       {0, 40, 1920, 1080}},
      {"empty: the whole monitor", hd, sys::MonitorArea{{0, 0, 1920, 1080}, {0, 0, 1920, 0}}, hd},
  };
  // Moved: -1920 to 0 becomes 0 to 1920. Cut: -5 to 1930 becomes 0 to 1920, and 40 to 1090 becomes
  // 40 to 1080.
  for (const Case& c : cases) EXPECT_EQ(WorkAreaFor(c.monitor, c.reported), c.workArea) << c.name;
}

// Starts from the fixture's own desktop instead of a row.
TEST_F(PlacementTable, DisplayChangeMovesThePanelToTheNewCorner) {
  auto form = Start();
  // The starting corner has to be known, or the move checked below would prove nothing.
  ASSERT_EQ(form->Left(), 1500);
  ASSERT_EQ(form->Top(), 734);
  size_t before = Messages().size();

  // Monitor and taskbar both change before the message goes out, since its handler reads them. The
  // expected corner is 1280 - 420 = 860 and 680 - 306 = 374.
  platform.windows.monitors = {{true, {0, 0, 1280, 720}}};
  platform.taskbar.position = {1, 0, 680, 1280, 720};
  platform.windows.Send(form->Handle(), ui::WM_DISPLAYCHANGE_, 0, 0);

  // The whole list is compared, so one display change must place the panel exactly once.
  EXPECT_EQ(MessagesSince(before),
            (Lines{"해상도 변경 이벤트 감지", std::string(kTaskbarLine) + "0, Top=680, Width=1280",
                   std::string(kMonitorLine) + "(860,374)"}));
  EXPECT_EQ(form->Left(), 860);
  EXPECT_EQ(form->Top(), 374);
}

}  // namespace
}  // namespace lumo
