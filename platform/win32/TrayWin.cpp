// The tray icon through the shell's notification area.
#include <windows.h>

#include <shellapi.h>

#include <cwchar>

#include "win32/Gdi.h"
#include "win32/Text.h"
#include "win32/WindowSystemWin.h"

namespace lumo::win32 {

namespace {

class ShellTray : public ui::TrayIconHost {
 public:
  // The icon is loaded once, at the system's small-icon size, and kept for every later Add and
  // Modify.
  explicit ShellTray(HWND owner)
      : owner_(owner),
        icon_(static_cast<HICON>(LoadImageW(Instance(), L"MAINICON", IMAGE_ICON,
                                            GetSystemMetrics(SM_CXSMICON),
                                            GetSystemMetrics(SM_CYSMICON), LR_DEFAULTCOLOR))) {}

  bool Add(const std::string& hint) override {
    NOTIFYICONDATAW nid = Data(hint);
    return Shell_NotifyIconW(NIM_ADD, &nid) != 0;
  }
  void Modify(const std::string& hint) override {
    NOTIFYICONDATAW nid = Data(hint);
    Shell_NotifyIconW(NIM_MODIFY, &nid);
  }
  void Remove() override {
    NOTIFYICONDATAW nid = Data({});
    // Deleting needs just the window and the id, so no other field is marked as valid.
    nid.uFlags = 0;
    Shell_NotifyIconW(NIM_DELETE, &nid);
  }

 private:
  NOTIFYICONDATAW Data(const std::string& hint) const {
    NOTIFYICONDATAW nid{};
    nid.cbSize = sizeof nid;
    nid.hWnd = owner_;
    // The shell identifies an icon by window and id together, so Add, Modify and Remove must all
    // use the same pair.
    nid.uID = 1;
    nid.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    nid.uCallbackMessage = WM_TRAY_CALLBACK;
    nid.hIcon = icon_.get();
    // szTip holds 128 units; copying at most 127 into the zeroed structure keeps the terminator.
    std::wstring tip = Widen(hint).substr(0, 127);
    wcsncpy(nid.szTip, tip.c_str(), 127);
    return nid;
  }

  HWND owner_;
  Icon icon_;
};

}  // namespace

std::unique_ptr<ui::TrayIconHost> CreateShellTray(HWND owner) {
  return std::make_unique<ShellTray>(owner);
}

UINT TaskbarCreatedMessage() {
  // Registering a name again yields the same number, so one registration per process is enough.
  static const UINT message = RegisterWindowMessageW(L"TaskbarCreated");
  return message;
}

}  // namespace lumo::win32
