// The launcher's entry: the application object, the one form, the loop.
#include <windows.h>

#include "launcher/LUMOMain.h"
#include "win32/WindowSystemWin.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  auto windows = lumo::win32::CreateWindowSystem();
  lumo::ui::Application app(*windows);
  app.MainFormOnTaskBar = true;
  lumo::TfmLUMOMain fmLUMOMain({lumo::sys::Env::Default(), app, lumo::sys::ModuleResources(),
                                lumo::sys::DefaultFileVersionApi(),
                                lumo::net::DefaultHttpClientFactory(),
                                lumo::sys::DefaultTaskbar()});
  fmLUMOMain.FormCreate();
  app.Run();
  return 0;
}
