#include "launcher/RetryTimer.h"

namespace lumo {

void RetryTimerTick(const RetryTimerContext& c) {
  ++c.FRetyTryCnt;
  if (!c.FIsLumoZone) {
    c.log.Msg("루모존 가맹점 확인 재요청 처리.", tLvInfo);
    c.FIsLumoZone = c.AuthenticateZone();
    c.log.Msg(c.FIsLumoZone ? "루모존 가맹점으로 인식되었습니다."
                            : "루모존 비 가맹점으로 인식되었습니다.",
              tLvInfo);
  }
  if (c.slideCount() == 0) {
    c.log.Msg("루모존 배너 정보 재요청 처리.", tLvInfo);
    c.LoadBannerList();
  }
  // Exactly empty: a link of blanks counts as present here.
  if (c.promoHint().empty()) {
    c.log.Msg("루모존 홍보용 배너 정보 재요청 처리.", tLvInfo);
    c.LoadPromoBanner();
  }
  if (c.FRetyTryCnt >= 3) {
    c.log.Msg("재요청 최대횟수 3회 초과 재요청 중지처리되었습니다.", tLvInfo);
    c.stopTimer();
  }
  if (c.FIsLumoZone && c.slideCount() > 0) {
    c.log.Msg("재요청 처리 결과 성공으로 재요청처리 중지처리되었습니다.", tLvInfo);
    c.stopTimer();
  }
}

}  // namespace lumo
