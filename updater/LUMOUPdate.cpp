// The updater's entry: the application object, the one invisible form, the loop.
#include <windows.h>

#include "updater/UpgradeMain.h"
#include "win32/WindowSystemWin.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  auto windows = lumo::win32::CreateWindowSystem();
  lumo::ui::Application app(*windows);
  app.MainFormOnTaskBar = true;
  lumo::TfmUpgradeMain fmUpgradeMain(
      {lumo::sys::Env::Default(), app, lumo::sys::DefaultRegistry(), lumo::sys::DefaultProcesses(),
       lumo::sys::DefaultFileVersionApi(), lumo::net::DefaultHttpClientFactory(),
       lumo::net::DefaultWinInet(), lumo::DefaultPackageInstaller()});
  fmUpgradeMain.FormCreate();
  app.Run();
  return 0;
}
