// The updater's entry: the platform, the application object, the one invisible form, the loop.
#include <windows.h>

#include "updater/UpgradeMain.h"
#include "win32/Platform.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  auto platform = lumo::win32::CreatePlatform();
  lumo::ui::Application app(platform->Windows());
  app.MainFormOnTaskBar = true;
  lumo::TfmUpgradeMain fmUpgradeMain(app, *platform);
  fmUpgradeMain.FormCreate();
  app.Run();
  return 0;
}
