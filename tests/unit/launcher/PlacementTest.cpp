// Window placement above the taskbar, at start and after a display change.
#include "FormFixture.h"
#include "launcher/Placement.h"

namespace lumo {
namespace {

using Lines = std::vector<std::string>;

const char kTaskbarLine[] = "DoAdjustWindowPosition Taskbar 정보 읽기 완료. Taskbar left=";
const char kMonitorLine[] = "DoAdjustWindowPosition Primary Monitor 탐색완료. 화면위치 ";
const char kTaskbarError[] = "DoAdjustWindowPosition Taskbar 정보 읽기 오류";

struct PlacementRow {
  const char* name;
  std::vector<ui::MonitorInfo> monitors;
  sys::TaskbarPosition taskbar;
  int x, y;
  Lines log;
};

class PlacementTable : public testing::FormFixture,
                       public ::testing::WithParamInterface<PlacementRow> {};

const ui::MonitorInfo kPrimary{true, {0, 0, 1920, 1080}};
const ui::MonitorInfo kSecond{false, {1920, 0, 3200, 1024}};

TEST_P(PlacementTable, PanelStandsClearOfTheTaskbar) {
  const PlacementRow& row = GetParam();
  platform.windows.monitors = row.monitors;
  platform.windows.Send(app.Handle(), ui::WM_WTSSESSION_CHANGE_, 0, 0);
  platform.taskbar.position = row.taskbar;
  auto form = Start();
  EXPECT_EQ(form->Left(), row.x);
  EXPECT_EQ(form->Top(), row.y);
  EXPECT_EQ(form->ClientWidth(), 420);
  EXPECT_EQ(form->ClientHeight(), 306);
  Lines log = Messages();
  log.resize(row.log.size());  // the placement lines come first
  EXPECT_EQ(log, row.log);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, PlacementTable,
    ::testing::Values(PlacementRow{"BottomTaskbar40High",
                                   {kPrimary},
                                   {1, 0, 1040, 1920, 1080},
                                   1500,
                                   734,
                                   {std::string(kTaskbarLine) + "0, Top=1040, Width=1920",
                                    std::string(kMonitorLine) + "(1500,734)"}},
                      PlacementRow{"RightTaskbar62Wide",
                                   {kPrimary},
                                   {1, 1858, 0, 1920, 1080},
                                   1438,
                                   774,
                                   {std::string(kTaskbarLine) + "1858, Top=0, Width=62",
                                    std::string(kMonitorLine) + "(1438,774)"}},
                      PlacementRow{"TaskbarNotAvailable",
                                   {kPrimary},
                                   {0, 0, 1040, 1920, 1080},
                                   1500,
                                   774,
                                   {kTaskbarError, std::string(kMonitorLine) + "(1500,774)"}},
                      PlacementRow{"SecondMonitorListedFirst",
                                   {kSecond, kPrimary},
                                   {1, 0, 1040, 1920, 1080},
                                   1500,
                                   734,
                                   {std::string(kTaskbarLine) + "0, Top=1040, Width=1920",
                                    std::string(kMonitorLine) + "(1500,734)"}},
                      PlacementRow{"SecondMonitorListedLast",
                                   {kPrimary, kSecond},
                                   {1, 0, 1040, 1920, 1080},
                                   1500,
                                   734,
                                   {std::string(kTaskbarLine) + "0, Top=1040, Width=1920",
                                    std::string(kMonitorLine) + "(1500,734)"}},
                      // The height is subtracted for a top taskbar too: what the rule says.
                      PlacementRow{"TopTaskbarLeavesAGap",
                                   {kPrimary},
                                   {1, 0, 0, 1920, 40},
                                   1500,
                                   734,
                                   {std::string(kTaskbarLine) + "0, Top=0, Width=1920",
                                    std::string(kMonitorLine) + "(1500,734)"}},
                      PlacementRow{"NoPrimaryMonitor",
                                   {kSecond},
                                   {1, 0, 1040, 1920, 1080},
                                   0,
                                   0,
                                   {std::string(kTaskbarLine) + "0, Top=1040, Width=1920",
                                    "프로그램 시작"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PanelCornerTest, CornerOfThePrimaryMonitorLessTheTaskbar) {
  struct Case {
    const char* name;
    sys::TaskbarPosition reported;
    ui::Rect monitor;
    ui::Point corner;
  } cases[] = {
      {"bottom", {1, 0, 1040, 1920, 1080}, {0, 0, 1920, 1080}, {1500, 734}},
      {"right", {1, 1858, 0, 1920, 1080}, {0, 0, 1920, 1080}, {1438, 774}},
      {"left: read as bottom, its height is the screen's",
       {1, 0, 0, 62, 1080},
       {0, 0, 1920, 1080},
       {1500, -306}},
      {"not reported", {0, 0, 1040, 1920, 1080}, {0, 0, 1920, 1080}, {1500, 774}},
      {"only the monitor's size counts",
       {1, 0, 1040, 1920, 1080},
       {-1920, 0, 0, 1080},
       {1500, 734}},
      {"monitor smaller than the panel", {0, 0, 0, 0, 0}, {0, 0, 400, 300}, {-20, -6}},
  };
  for (const Case& c : cases) {
    std::optional<TaskbarBox> taskbar = ReadTaskbar(c.reported);
    EXPECT_EQ(taskbar.has_value(), c.reported.answer == 1) << c.name;
    EXPECT_EQ(PanelCorner(c.monitor, {420, 306}, taskbar.value_or(TaskbarBox{})), c.corner)
        << c.name;
  }
}

TEST_F(PlacementTable, DisplayChangeMovesThePanelToTheNewCorner) {
  auto form = Start();
  ASSERT_EQ(form->Left(), 1500);
  ASSERT_EQ(form->Top(), 734);
  size_t before = Messages().size();

  platform.windows.monitors = {{true, {0, 0, 1280, 720}}};
  platform.taskbar.position = {1, 0, 680, 1280, 720};
  platform.windows.Send(form->Handle(), ui::WM_DISPLAYCHANGE_, 0, 0);

  EXPECT_EQ(MessagesSince(before),
            (Lines{"해상도 변경 이벤트 감지", std::string(kTaskbarLine) + "0, Top=680, Width=1280",
                   std::string(kMonitorLine) + "(860,374)"}));
  EXPECT_EQ(form->Left(), 860);
  EXPECT_EQ(form->Top(), 374);
}

}  // namespace
}  // namespace lumo
