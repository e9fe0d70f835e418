// Window placement above the taskbar, at start and after a display change.
#include "FormFixture.h"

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
  windows.monitors = row.monitors;
  windows.Send(app.Handle(), ui::WM_WTSSESSION_CHANGE_, 0, 0);
  taskbar.position = row.taskbar;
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

TEST_F(PlacementTable, DisplayChangeMovesThePanelToTheNewCorner) {
  auto form = Start();
  ASSERT_EQ(form->Left(), 1500);
  ASSERT_EQ(form->Top(), 734);
  size_t before = Messages().size();

  windows.monitors = {{true, {0, 0, 1280, 720}}};
  taskbar.position = {1, 0, 680, 1280, 720};
  windows.Send(form->Handle(), ui::WM_DISPLAYCHANGE_, 0, 0);

  EXPECT_EQ(MessagesSince(before),
            (Lines{"해상도 변경 이벤트 감지", std::string(kTaskbarLine) + "0, Top=680, Width=1280",
                   std::string(kMonitorLine) + "(860,374)"}));
  EXPECT_EQ(form->Left(), 860);
  EXPECT_EQ(form->Top(), 374);
}

}  // namespace
}  // namespace lumo
