// The launcher's version check: its wrappers of the shared version operations
// and the one-shot check that marks the version label when an update is due.
#include "launcher/LUMOMain.h"
#include "Common/VersionUtils.h"

namespace lumo {

std::string TfmLUMOMain::GetServerVersion() {
  try {
    // A client of our own for this one call, released at its end.
    std::unique_ptr<net::HttpClient> client = http_.Create(kVersionCheckUserAgent);
    return lumo::GetServerVersion(*client, env_.Ansi(), ServerVersionUrl(),
                                  [this](const std::string& line) { FLog->Msg(line, tLvInfo); })
        .version;
  } catch (...) {
    return {};
  }
}

bool TfmLUMOMain::IsLatestVersion(const std::string& local, const std::string& server) {
  return lumo::IsLatestVersion(local, server,
                               [this](const std::string& line) { FLog->Msg(line, tLvInfo); });
}

void TfmLUMOMain::tmCheckVersionTimer() {
  // Each enabling runs the check once.
  tmCheckVersion.SetEnabled(false);

  const std::string local = GetFileVersion(versions_, env_.ExePath());
  // The server is asked before the local version is looked at.
  const std::string server = GetServerVersion();
  if (local.empty()) {
    FLog->Msg("로컬 버전 확인 오류", tLvInfo);
    return;
  }
  if (server.empty()) return;  // GetServerVersion has said what went wrong, if anything did

  FLog->Msg("(정보)로컬버전:%s 서버버전:%s", {local, server}, tLvInfo);
  if (IsLatestVersion(local, server)) {
    FLog->Msg("(정보)루모런처 최신버전 상태입니다.", tLvInfo);
    return;
  }
  // Stays until the launcher ends: a later check that finds it current does not undo it.
  lbVersion.SetCaption("Update 필요.   Ver." + local);
  lbVersion.SetFontColor(gfx::Argb(255, 255, 0, 0));
  FLog->Msg("(정보)루모런처 Update가 필요합니다.", tLvInfo);
}

}  // namespace lumo
