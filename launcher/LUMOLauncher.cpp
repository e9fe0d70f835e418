// The launcher's entry: the platform, the application object, the one form, the loop.
#include <windows.h>

#include "launcher/LUMOMain.h"
#include "win32/Platform.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  auto platform = lumo::win32::CreatePlatform();
  lumo::ui::Application app(platform->Windows());
  app.MainFormOnTaskBar = true;
  lumo::TfmLUMOMain fmLUMOMain(app, *platform);
  fmLUMOMain.FormCreate();
  app.Run();
  return 0;
}
