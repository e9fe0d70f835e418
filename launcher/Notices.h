// The two message boxes the launcher shows, and where they stand: centred
// over the panel, kept on the primary screen.
#pragma once

#include "ui/Geometry.h"

namespace lumo {

// The Chrome install prompt (Yes / No, information icon).
inline constexpr char kChromePromptCaption[] = "크롬브라우저 설치필요";
inline constexpr char kChromePromptText[] =
    "크롬브라우저가 설치되어 있지 않습니다..\r\n\r\n원활한 시청을 위하여 크롬 브라우저를 설치\r\n"
    "하시겠습니까?";
// The comic notice (OK, information icon).
inline constexpr char kComicNoticeCaption[] = "만화 이용불가";
inline constexpr char kComicNoticeText[] =
    "죄송합니다.\r\n해당 가맹점은 미가맹점입니다.\r\n루모존 만화는 루모존 PC방 서비스 "
    "가맹점에서만\r\n이용하실 수 있습니다.\r\n\r\n문의번호 : 070-0000-0000";

// The top-left corner for a box with window rectangle `box`, centred over
// `form` (halves truncated toward zero), then moved onto the primary screen:
// a negative coordinate becomes 0, otherwise a box reaching past the right or
// bottom edge is moved back to end on that edge.
ui::Point CenterOverForm(const ui::Rect& form, const ui::Rect& box, ui::Size screen);

}  // namespace lumo
