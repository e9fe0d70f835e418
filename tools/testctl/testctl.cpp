// testctl: a small Windows console program the end-to-end tests run under Wine to look at
// and poke the programs under test from "another program": find windows, send and post
// window messages, list processes, count their handles, wait for a process, move and click the
// mouse, read a file version resource, probe a named mutex, make an HTTP request through
// WinInet, set and delete registry values. Every answer is one JSON object per line on stdout
// (UTF-8); errors go to stderr. Exit status: 0 done, 1 not found or failed, 2 bad usage.
//
// "testctl serve" answers many commands in one run, so that a test pays for one Wine start
// instead of one per question: each line on stdin is one command line, UTF-8, its arguments
// separated by tabs; the answer is what that command would print, then the line
// "#end STATUS" on stdout with the status the command would exit with. Error text goes to
// stderr as ever. The run ends at the end of stdin.
//
// Numbers on the command line are decimal or 0x-prefixed hexadecimal; window handles are
// printed as decimal numbers.

// windows.h must come before the other Win32 headers.
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <shellapi.h>
#include <tlhelp32.h>
#include <wininet.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// ---------------------------------------------------------------------------------------
// Text and output

std::string Utf8(const std::wstring& text) {
  if (text.empty()) return {};
  int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                 nullptr, nullptr);
  std::string out(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size,
                      nullptr, nullptr);
  return out;
}

std::wstring Widen(const std::string& text) {
  if (text.empty()) return {};
  int size =
      MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size);
  return out;
}

std::string JsonString(const std::wstring& text) {
  std::string out = "\"";
  for (char c : Utf8(text)) {
    auto u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (u < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", u);
      out += buf;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// One JSON object, built field by field and printed as one line.
class JsonLine {
 public:
  JsonLine& Str(const char* key, const std::wstring& value) { return Raw(key, JsonString(value)); }
  JsonLine& Num(const char* key, long long value) { return Raw(key, std::to_string(value)); }
  JsonLine& Bool(const char* key, bool value) { return Raw(key, value ? "true" : "false"); }
  JsonLine& Rect(const char* key, const RECT& r) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "[%ld,%ld,%ld,%ld]", r.left, r.top, r.right, r.bottom);
    return Raw(key, buf);
  }
  JsonLine& Raw(const char* key, const std::string& json) {
    text_ += text_.empty() ? "{" : ",";
    text_ += "\"";
    text_ += key;
    text_ += "\":";
    text_ += json;
    return *this;
  }
  void Print() const {
    std::string line = (text_.empty() ? std::string("{") : text_) + "}\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
  }

 private:
  std::string text_;
};

class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

long long ParseNumber(const std::wstring& text) {
  if (text.empty()) throw UsageError("empty number");
  wchar_t* end = nullptr;
  bool negative = text[0] == L'-';
  unsigned long long value = std::wcstoull(text.c_str() + (negative ? 1 : 0), &end, 0);
  if (end == nullptr || *end != L'\0') throw UsageError("not a number: " + Utf8(text));
  return negative ? -static_cast<long long>(value) : static_cast<long long>(value);
}

HWND ParseHwnd(const std::wstring& text) {
  return reinterpret_cast<HWND>(static_cast<intptr_t>(ParseNumber(text)));
}

long long HwndNumber(HWND hwnd) { return static_cast<long long>(reinterpret_cast<intptr_t>(hwnd)); }

// Arguments after the subcommand: positional ones plus "--name value" options.
struct Args {
  std::vector<std::wstring> positional;
  std::vector<std::pair<std::wstring, std::wstring>> options;

  std::optional<std::wstring> Option(const std::wstring& name) const {
    for (const auto& [key, value] : options)
      if (key == name) return value;
    return std::nullopt;
  }
  bool Flag(const std::wstring& name) const { return Option(name).has_value(); }
  long long OptionNumber(const std::wstring& name, long long fallback) const {
    auto value = Option(name);
    return value ? ParseNumber(*value) : fallback;
  }
  const std::wstring& At(size_t i, const char* what) const {
    if (i >= positional.size()) throw UsageError(std::string("missing argument: ") + what);
    return positional[i];
  }
};

// Options that take no value.
bool IsFlag(const std::wstring& name) {
  return name == L"--right" || name == L"--ignore-close" || name == L"--all";
}

Args ParseArgs(int argc, wchar_t** argv, int first) {
  Args args;
  for (int i = first; i < argc; ++i) {
    std::wstring arg = argv[i];
    if (arg.size() > 2 && arg.rfind(L"--", 0) == 0) {
      if (IsFlag(arg)) {
        args.options.emplace_back(arg, L"");
      } else {
        if (i + 1 >= argc) throw UsageError("option needs a value: " + Utf8(arg));
        args.options.emplace_back(arg, argv[++i]);
      }
    } else {
      args.positional.push_back(arg);
    }
  }
  return args;
}

// ---------------------------------------------------------------------------------------
// Windows

std::wstring WindowClass(HWND hwnd) {
  wchar_t buf[256] = {};
  GetClassNameW(hwnd, buf, 256);
  return buf;
}

std::wstring WindowTitle(HWND hwnd) {
  int length = GetWindowTextLengthW(hwnd);
  std::wstring title(static_cast<size_t>(length) + 1, L'\0');
  int got = GetWindowTextW(hwnd, title.data(), length + 1);
  title.resize(static_cast<size_t>(got > 0 ? got : 0));
  return title;
}

void PrintWindow(HWND hwnd) {
  DWORD pid = 0;
  DWORD tid = GetWindowThreadProcessId(hwnd, &pid);
  RECT rect = {}, client = {};
  GetWindowRect(hwnd, &rect);
  GetClientRect(hwnd, &client);
  JsonLine()
      .Num("hwnd", HwndNumber(hwnd))
      .Num("pid", pid)
      .Num("tid", tid)
      .Str("class", WindowClass(hwnd))
      .Str("title", WindowTitle(hwnd))
      .Rect("rect", rect)
      .Num("client_width", client.right - client.left)
      .Num("client_height", client.bottom - client.top)
      .Num("style", static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_STYLE)))
      .Num("exstyle", static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_EXSTYLE)))
      .Num("owner", HwndNumber(GetWindow(hwnd, GW_OWNER)))
      .Bool("visible", IsWindowVisible(hwnd) != FALSE)
      .Bool("iconic", IsIconic(hwnd) != FALSE)
      .Bool("foreground", GetForegroundWindow() == hwnd)
      .Print();
}

struct WindowFilter {
  std::optional<std::wstring> cls;    // exact class name
  std::optional<std::wstring> title;  // exact title
  std::optional<DWORD> pid;
};

struct EnumContext {
  const WindowFilter* filter;
  std::vector<HWND> found;
};

BOOL CALLBACK CollectWindow(HWND hwnd, LPARAM param) {
  auto* ctx = reinterpret_cast<EnumContext*>(param);
  const WindowFilter& filter = *ctx->filter;
  if (filter.cls && WindowClass(hwnd) != *filter.cls) return TRUE;
  if (filter.title && WindowTitle(hwnd) != *filter.title) return TRUE;
  if (filter.pid) {
    DWORD pid = 0;
    GetWindowThreadProcessId(hwnd, &pid);
    if (pid != *filter.pid) return TRUE;
  }
  ctx->found.push_back(hwnd);
  return TRUE;
}

std::vector<HWND> TopLevelWindows(const WindowFilter& filter) {
  EnumContext ctx{&filter, {}};
  EnumWindows(CollectWindow, reinterpret_cast<LPARAM>(&ctx));
  return ctx.found;
}

std::optional<std::wstring> AnyOr(const std::wstring& text) {
  if (text == L"-" || text == L"*") return std::nullopt;
  return text;
}

// find CLASS TITLE [--pid PID] [--wait MS] [--all]: "-" matches any class or title.
int CmdFind(const Args& args) {
  WindowFilter filter{AnyOr(args.At(0, "CLASS")), AnyOr(args.At(1, "TITLE")), std::nullopt};
  if (auto pid = args.Option(L"--pid")) filter.pid = static_cast<DWORD>(ParseNumber(*pid));
  DWORD wait = static_cast<DWORD>(args.OptionNumber(L"--wait", 0));
  DWORD start = GetTickCount();
  for (;;) {
    auto found = TopLevelWindows(filter);
    if (!found.empty()) {
      if (args.Flag(L"--all")) {
        for (HWND hwnd : found) PrintWindow(hwnd);
      } else {
        PrintWindow(found.front());
      }
      return 0;
    }
    if (GetTickCount() - start >= wait) break;
    Sleep(50);
  }
  std::fprintf(stderr, "no such window\n");
  return 1;
}

// windows [--pid PID]: every top-level window.
int CmdWindows(const Args& args) {
  WindowFilter filter;
  if (auto pid = args.Option(L"--pid")) filter.pid = static_cast<DWORD>(ParseNumber(*pid));
  for (HWND hwnd : TopLevelWindows(filter)) PrintWindow(hwnd);
  return 0;
}

int CmdInfo(const Args& args) {
  HWND hwnd = ParseHwnd(args.At(0, "HWND"));
  if (!IsWindow(hwnd)) {
    std::fprintf(stderr, "not a window\n");
    return 1;
  }
  PrintWindow(hwnd);
  return 0;
}

struct SendOutcome {
  bool sent;
  DWORD_PTR result;
  DWORD error;
};

SendOutcome SendWithTimeout(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam, UINT timeout) {
  DWORD_PTR result = 0;
  SetLastError(0);
  LRESULT ok = SendMessageTimeoutW(hwnd, msg, wparam, lparam, SMTO_ABORTIFHUNG | SMTO_NORMAL,
                                   timeout, &result);
  return {ok != 0, result, GetLastError()};
}

// send HWND MSG WPARAM LPARAM [--timeout MS]
int CmdSend(const Args& args) {
  HWND hwnd = ParseHwnd(args.At(0, "HWND"));
  auto msg = static_cast<UINT>(ParseNumber(args.At(1, "MSG")));
  auto wparam = static_cast<WPARAM>(ParseNumber(args.At(2, "WPARAM")));
  auto lparam = static_cast<LPARAM>(ParseNumber(args.At(3, "LPARAM")));
  auto timeout = static_cast<UINT>(args.OptionNumber(L"--timeout", 5000));
  const SendOutcome out = SendWithTimeout(hwnd, msg, wparam, lparam, timeout);
  JsonLine line;
  line.Bool("sent", out.sent).Num("result", static_cast<long long>(out.result));
  if (!out.sent) line.Num("error", out.error);
  line.Print();
  return out.sent ? 0 : 1;
}

// end-session HWND [--timeout MS]: a logoff as the system makes it for one window:
// WM_QUERYENDSESSION, then at once WM_ENDSESSION telling whether the session ends (it does
// when the window agreed), both with ENDSESSION_LOGOFF.
int CmdEndSession(const Args& args) {
  HWND hwnd = ParseHwnd(args.At(0, "HWND"));
  auto timeout = static_cast<UINT>(args.OptionNumber(L"--timeout", 5000));
  const SendOutcome query =
      SendWithTimeout(hwnd, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF, timeout);
  const bool ends = query.sent && query.result != 0;
  const SendOutcome end = SendWithTimeout(hwnd, WM_ENDSESSION, ends, ENDSESSION_LOGOFF, timeout);
  JsonLine line;
  line.Bool("query_sent", query.sent)
      .Num("query_result", static_cast<long long>(query.result))
      .Bool("end_sent", end.sent);
  line.Print();
  return query.sent ? 0 : 1;
}

// post HWND MSG WPARAM LPARAM
int CmdPost(const Args& args) {
  HWND hwnd = ParseHwnd(args.At(0, "HWND"));
  auto msg = static_cast<UINT>(ParseNumber(args.At(1, "MSG")));
  auto wparam = static_cast<WPARAM>(ParseNumber(args.At(2, "WPARAM")));
  auto lparam = static_cast<LPARAM>(ParseNumber(args.At(3, "LPARAM")));
  BOOL ok = PostMessageW(hwnd, msg, wparam, lparam);
  DWORD error = GetLastError();
  JsonLine line;
  line.Bool("posted", ok != FALSE);
  if (!ok) line.Num("error", error);
  line.Print();
  return ok ? 0 : 1;
}

// broadcast NAME: posts the registered window message NAME to every top-level window, as
// the shell does with "TaskbarCreated" when it starts again.
int CmdBroadcast(const Args& args) {
  std::wstring name = args.At(0, "NAME");
  UINT msg = RegisterWindowMessageW(name.c_str());
  BOOL ok = msg != 0 && PostMessageW(HWND_BROADCAST, msg, 0, 0);
  DWORD error = GetLastError();
  JsonLine line;
  line.Num("message", msg).Bool("posted", ok != FALSE);
  if (!ok) line.Num("error", error);
  line.Print();
  return ok ? 0 : 1;
}

// tray-icons: how many icons the notification area holds. Without a taskbar Wine docks each
// icon as a child window into its own "Wine System Tray" window.
BOOL CALLBACK CountChild(HWND, LPARAM counter) {
  ++*reinterpret_cast<int*>(counter);
  return TRUE;
}

int CmdTrayIcons(const Args&) {
  WindowFilter filter{std::wstring(L"__winex11_standalone_tray"), std::nullopt, std::nullopt};
  int icons = 0;
  for (HWND tray : TopLevelWindows(filter))
    EnumChildWindows(tray, CountChild, reinterpret_cast<LPARAM>(&icons));
  JsonLine().Num("icons", icons).Print();
  return 0;
}

// tray-delete HWND ID: takes the icon (HWND, ID) out of the notification area, as a shell
// that restarts loses every icon.
int CmdTrayDelete(const Args& args) {
  NOTIFYICONDATAW nid{};
  nid.cbSize = sizeof nid;
  nid.hWnd = ParseHwnd(args.At(0, "HWND"));
  nid.uID = static_cast<UINT>(ParseNumber(args.At(1, "ID")));
  BOOL ok = Shell_NotifyIconW(NIM_DELETE, &nid);
  JsonLine().Bool("deleted", ok != FALSE).Print();
  return ok ? 0 : 1;
}

// ---------------------------------------------------------------------------------------
// Processes

class Handle {
 public:
  explicit Handle(HANDLE h) : h_(h) {}
  ~Handle() {
    if (h_ && h_ != INVALID_HANDLE_VALUE) CloseHandle(h_);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  HANDLE get() const { return h_; }
  bool valid() const { return h_ && h_ != INVALID_HANDLE_VALUE; }

 private:
  HANDLE h_;
};

int CmdProcs(const Args&) {
  Handle snap(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snap.valid()) {
    std::fprintf(stderr, "CreateToolhelp32Snapshot failed: %lu\n", GetLastError());
    return 1;
  }
  PROCESSENTRY32W entry = {};
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snap.get(), &entry); more;
       more = Process32NextW(snap.get(), &entry)) {
    JsonLine()
        .Num("pid", entry.th32ProcessID)
        .Num("ppid", entry.th32ParentProcessID)
        .Num("threads", entry.cntThreads)
        .Str("exe", entry.szExeFile)
        .Print();
  }
  return 0;
}

// wait-exit PID MS: waits for the process to end; prints its exit code.
int CmdWaitExit(const Args& args) {
  auto pid = static_cast<DWORD>(ParseNumber(args.At(0, "PID")));
  auto wait = static_cast<DWORD>(ParseNumber(args.At(1, "MS")));
  Handle process(OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
  if (!process.valid()) {
    JsonLine().Bool("exited", true).Bool("known", false).Print();
    return 0;
  }
  DWORD waited = WaitForSingleObject(process.get(), wait);
  DWORD code = 0;
  GetExitCodeProcess(process.get(), &code);
  JsonLine line;
  line.Bool("exited", waited == WAIT_OBJECT_0).Bool("known", true);
  if (waited == WAIT_OBJECT_0) line.Num("code", code);
  line.Print();
  return waited == WAIT_OBJECT_0 ? 0 : 1;
}

// handles PID: the process's open kernel handles and its GDI and USER objects; null where the
// system does not answer.
int CmdHandles(const Args& args) {
  auto pid = static_cast<DWORD>(ParseNumber(args.At(0, "PID")));
  Handle process(OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, pid));
  if (!process.valid()) {
    std::fprintf(stderr, "OpenProcess(%lu) failed: %lu\n", pid, GetLastError());
    return 1;
  }
  JsonLine line;
  DWORD count = 0;
  if (GetProcessHandleCount(process.get(), &count)) {
    line.Num("handles", count);
  } else {
    line.Raw("handles", "null").Num("handles_error", GetLastError());
  }
  // GetGuiResources answers 0 both for none and for a failure; 0 is reported as it is.
  line.Num("gdi", GetGuiResources(process.get(), GR_GDIOBJECTS))
      .Num("user", GetGuiResources(process.get(), GR_USEROBJECTS))
      .Print();
  return 0;
}

// ---------------------------------------------------------------------------------------
// Mouse

void SendMouse(DWORD flags) {
  INPUT input = {};
  input.type = INPUT_MOUSE;
  input.mi.dwFlags = flags;
  SendInput(1, &input, sizeof input);
}

int CmdMouseMove(const Args& args) {
  int x = static_cast<int>(ParseNumber(args.At(0, "X")));
  int y = static_cast<int>(ParseNumber(args.At(1, "Y")));
  BOOL ok = SetCursorPos(x, y);
  POINT at = {};
  GetCursorPos(&at);
  JsonLine().Bool("moved", ok != FALSE).Num("x", at.x).Num("y", at.y).Print();
  return ok ? 0 : 1;
}

// click X Y [--right]: move there, press and release.
int CmdClick(const Args& args) {
  int x = static_cast<int>(ParseNumber(args.At(0, "X")));
  int y = static_cast<int>(ParseNumber(args.At(1, "Y")));
  bool right = args.Flag(L"--right");
  SetCursorPos(x, y);
  Sleep(50);
  SendMouse(right ? MOUSEEVENTF_RIGHTDOWN : MOUSEEVENTF_LEFTDOWN);
  Sleep(50);
  SendMouse(right ? MOUSEEVENTF_RIGHTUP : MOUSEEVENTF_LEFTUP);
  HWND under = WindowFromPoint(POINT{x, y});
  JsonLine().Num("x", x).Num("y", y).Num("hwnd", HwndNumber(under)).Print();
  return 0;
}

// ---------------------------------------------------------------------------------------
// System facts

int CmdSysinfo(const Args&) {
  RECT work = {};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  APPBARDATA bar = {};
  bar.cbSize = sizeof bar;
  UINT_PTR barOk = SHAppBarMessage(ABM_GETTASKBARPOS, &bar);
  APPBARDATA state = {};
  state.cbSize = sizeof state;
  UINT_PTR barState = SHAppBarMessage(ABM_GETSTATE, &state);
  wchar_t computer[MAX_COMPUTERNAME_LENGTH + 1] = {};
  DWORD computerLen = MAX_COMPUTERNAME_LENGTH + 1;
  GetComputerNameW(computer, &computerLen);
  JsonLine()
      .Num("acp", GetACP())
      .Num("oemcp", GetOEMCP())
      .Num("user_lcid", GetUserDefaultLCID())
      .Num("system_lcid", GetSystemDefaultLCID())
      .Num("screen_width", GetSystemMetrics(SM_CXSCREEN))
      .Num("screen_height", GetSystemMetrics(SM_CYSCREEN))
      .Rect("work_area", work)
      .Num("taskbar_answer", static_cast<long long>(barOk))
      .Rect("taskbar", bar.rc)
      .Num("taskbar_edge", bar.uEdge)
      .Num("taskbar_state", static_cast<long long>(barState))
      .Str("computer", computer)
      .Print();
  return 0;
}

// mutex NAME: does a named mutex of that name exist?
int CmdMutex(const Args& args) {
  const std::wstring& name = args.At(0, "NAME");
  Handle mutex(OpenMutexW(SYNCHRONIZE, FALSE, name.c_str()));
  DWORD error = mutex.valid() ? 0 : GetLastError();
  JsonLine line;
  line.Str("name", name).Bool("exists", mutex.valid());
  if (!mutex.valid()) line.Num("error", error);
  line.Print();
  return 0;
}

// ---------------------------------------------------------------------------------------
// Registry: what `reg add` and `reg delete` change, for a caller that asks through
// "testctl serve" and would otherwise start Wine for each change.

// "HKCU\Software\..." (or HKEY_CURRENT_USER, HKLM, HKCR, HKU): the root and the path below it.
std::pair<HKEY, std::wstring> SplitKey(const std::wstring& key) {
  struct Root {
    const wchar_t* shortName;
    const wchar_t* longName;
    HKEY key;
  };
  static const Root kRoots[] = {
      {L"HKCU", L"HKEY_CURRENT_USER", HKEY_CURRENT_USER},
      {L"HKLM", L"HKEY_LOCAL_MACHINE", HKEY_LOCAL_MACHINE},
      {L"HKCR", L"HKEY_CLASSES_ROOT", HKEY_CLASSES_ROOT},
      {L"HKU", L"HKEY_USERS", HKEY_USERS},
  };
  size_t slash = key.find(L'\\');
  std::wstring root = key.substr(0, slash);
  std::wstring path = slash == std::wstring::npos ? L"" : key.substr(slash + 1);
  for (const auto& r : kRoots) {
    if (_wcsicmp(root.c_str(), r.shortName) == 0 || _wcsicmp(root.c_str(), r.longName) == 0)
      return {r.key, path};
  }
  throw UsageError("not a registry key: " + Utf8(key));
}

// The value name as the registry calls take it: "" is the key's default value.
const wchar_t* ValueName(const std::wstring& name) { return name.empty() ? nullptr : name.c_str(); }

// {"<done>": true} or {"<done>": false, "error": <the system's code>}; the exit status.
int PrintRegistryOutcome(const char* done, LSTATUS status) {
  JsonLine line;
  line.Bool(done, status == ERROR_SUCCESS);
  if (status != ERROR_SUCCESS) line.Num("error", status);
  line.Print();
  return status == ERROR_SUCCESS ? 0 : 1;
}

// reg-set KEY NAME TYPE DATA: creates the key when missing; TYPE is REG_SZ, REG_EXPAND_SZ or
// REG_DWORD (DATA a number).
int CmdRegSet(const Args& args) {
  auto [root, path] = SplitKey(args.At(0, "KEY"));
  const std::wstring& name = args.At(1, "NAME");
  const std::wstring& type = args.At(2, "TYPE");
  const std::wstring& data = args.At(3, "DATA");
  LSTATUS status = ERROR_SUCCESS;
  if (type == L"REG_SZ" || type == L"REG_EXPAND_SZ") {
    status = RegSetKeyValueW(root, path.c_str(), ValueName(name),
                             type == L"REG_SZ" ? REG_SZ : REG_EXPAND_SZ, data.c_str(),
                             static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t)));
  } else if (type == L"REG_DWORD") {
    auto value = static_cast<DWORD>(ParseNumber(data));
    status = RegSetKeyValueW(root, path.c_str(), ValueName(name), REG_DWORD, &value, sizeof value);
  } else {
    throw UsageError("not a value type: " + Utf8(type));
  }
  return PrintRegistryOutcome("set", status);
}

// reg-delete KEY [NAME]: the key with everything below it, or one value of it.
int CmdRegDelete(const Args& args) {
  auto [root, path] = SplitKey(args.At(0, "KEY"));
  LSTATUS status = args.positional.size() > 1
                       ? RegDeleteKeyValueW(root, path.c_str(), ValueName(args.positional[1]))
                       : RegDeleteTreeW(root, path.c_str());
  return PrintRegistryOutcome("deleted", status);
}

// hold FILE MS: opens the file for reading and lets others only read it meanwhile (no write,
// no delete or rename sharing), as a virus scanner does; prints "held" once it is open, keeps it
// open for MS milliseconds, then closes it.
int CmdHold(const Args& args) {
  const std::wstring& path = args.At(0, "FILE");
  auto milliseconds = static_cast<DWORD>(ParseNumber(args.At(1, "MS")));
  Handle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                          FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) {
    std::fprintf(stderr, "testctl: cannot open %s (error %lu)\n", Utf8(path).c_str(),
                 GetLastError());
    return 1;
  }
  std::fputs("held\n", stdout);
  std::fflush(stdout);
  Sleep(milliseconds);
  return 0;
}

// file-version PATH: translations and the FileVersion string under each.
int CmdFileVersion(const Args& args) {
  const std::wstring& path = args.At(0, "PATH");
  DWORD ignored = 0;
  DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
  if (size == 0) {
    JsonLine().Str("path", path).Bool("resource", false).Print();
    return 1;
  }
  std::vector<unsigned char> block(size);
  if (!GetFileVersionInfoW(path.c_str(), 0, size, block.data())) {
    JsonLine().Str("path", path).Bool("resource", false).Print();
    return 1;
  }
  struct Translation {
    WORD language, codepage;
  };
  Translation* translations = nullptr;
  UINT bytes = 0;
  std::string list = "[";
  std::wstring firstVersion;
  if (VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation",
                     reinterpret_cast<void**>(&translations), &bytes)) {
    for (UINT i = 0; i < bytes / sizeof(Translation); ++i) {
      wchar_t key[64];
      std::swprintf(key, 64, L"\\StringFileInfo\\%04X%04X\\FileVersion", translations[i].language,
                    translations[i].codepage);
      wchar_t* value = nullptr;
      UINT chars = 0;
      std::wstring version;
      if (VerQueryValueW(block.data(), key, reinterpret_cast<void**>(&value), &chars) && value)
        version = value;
      if (i == 0) firstVersion = version;
      wchar_t id[16];
      std::swprintf(id, 16, L"%04X%04X", translations[i].language, translations[i].codepage);
      if (i) list += ",";
      list +=
          "{\"translation\":" + JsonString(id) + ",\"file_version\":" + JsonString(version) + "}";
    }
  }
  list += "]";
  JsonLine()
      .Str("path", path)
      .Bool("resource", true)
      .Str("file_version", firstVersion)
      .Raw("translations", list)
      .Print();
  return 0;
}

// ---------------------------------------------------------------------------------------
// HTTP through WinInet, the client library of the programs under test: shows how a server's
// answer (and its faults) look from their side.

class InternetHandle {
 public:
  explicit InternetHandle(HINTERNET h) : h_(h) {}
  ~InternetHandle() {
    if (h_) InternetCloseHandle(h_);
  }
  InternetHandle(const InternetHandle&) = delete;
  InternetHandle& operator=(const InternetHandle&) = delete;
  HINTERNET get() const { return h_; }

 private:
  HINTERNET h_;
};

int HttpFailure(const char* stage) {
  DWORD error = GetLastError();
  JsonLine().Str("stage", Widen(stage)).Num("error", error).Print();
  return 1;
}

// http METHOD URL [--agent UA]: status, Content-Length (null when absent), bytes read, and the
// error of the read that ended the body (0 for a clean end).
int CmdHttp(const Args& args) {
  const std::wstring& method = args.At(0, "METHOD");
  const std::wstring& url = args.At(1, "URL");
  std::wstring agent = args.Option(L"--agent").value_or(L"testctl");

  wchar_t host[256] = {}, path[2048] = {}, extra[1024] = {};
  URL_COMPONENTSW parts = {};
  parts.dwStructSize = sizeof parts;
  parts.lpszHostName = host;
  parts.dwHostNameLength = 256;
  parts.lpszUrlPath = path;
  parts.dwUrlPathLength = 2048;
  parts.lpszExtraInfo = extra;
  parts.dwExtraInfoLength = 1024;
  if (!InternetCrackUrlW(url.c_str(), 0, 0, &parts)) return HttpFailure("crack");
  std::wstring target = std::wstring(path) + extra;

  InternetHandle root(
      InternetOpenW(agent.c_str(), INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0));
  if (!root.get()) return HttpFailure("open");
  InternetHandle connection(InternetConnectW(root.get(), host, parts.nPort, nullptr, nullptr,
                                             INTERNET_SERVICE_HTTP, 0, 0));
  if (!connection.get()) return HttpFailure("connect");
  InternetHandle request(HttpOpenRequestW(connection.get(), method.c_str(), target.c_str(), nullptr,
                                          nullptr, nullptr,
                                          INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE, 0));
  if (!request.get()) return HttpFailure("request");
  if (!HttpSendRequestW(request.get(), nullptr, 0, nullptr, 0)) return HttpFailure("send");

  DWORD status = 0, size = sizeof status;
  HttpQueryInfoW(request.get(), HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &size,
                 nullptr);
  DWORD length = 0;
  size = sizeof length;
  bool hasLength = HttpQueryInfoW(request.get(), HTTP_QUERY_CONTENT_LENGTH | HTTP_QUERY_FLAG_NUMBER,
                                  &length, &size, nullptr) != FALSE;
  long long total = 0;
  DWORD readError = 0;
  char buffer[1024];
  for (;;) {
    DWORD got = 0;
    if (!InternetReadFile(request.get(), buffer, sizeof buffer, &got)) {
      readError = GetLastError();
      break;
    }
    if (got == 0) break;
    total += got;
  }
  JsonLine line;
  line.Num("status", status);
  if (hasLength) {
    line.Num("content_length", length);
  } else {
    line.Raw("content_length", "null");
  }
  line.Num("bytes", total).Num("read_error", readError).Print();
  return 0;
}

// ---------------------------------------------------------------------------------------
// A test window: lets the harness check itself (finding, messages, closing, text drawing)
// without the programs under test.

struct TestWindowOptions {
  std::wstring text;
  bool ignoreClose = false;
  int exitCode = 0;
};
TestWindowOptions g_window;

LRESULT CALLBACK TestWindowProc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  switch (msg) {
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd, &ps);
      RECT client;
      GetClientRect(hwnd, &client);
      FillRect(dc, &client, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
      HFONT font = CreateFontW(-18, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                               OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                               DEFAULT_PITCH, L"Tahoma");
      HGDIOBJ old = SelectObject(dc, font);
      SetTextColor(dc, RGB(0, 0, 0));
      SetBkMode(dc, TRANSPARENT);
      DrawTextW(dc, g_window.text.c_str(), -1, &client, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
      SelectObject(dc, old);
      DeleteObject(font);
      EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_LBUTTONUP:
    case WM_RBUTTONUP: {
      POINT at = {static_cast<short>(LOWORD(lparam)), static_cast<short>(HIWORD(lparam))};
      ClientToScreen(hwnd, &at);
      JsonLine()
          .Str("click", msg == WM_LBUTTONUP ? L"left" : L"right")
          .Num("x", at.x)
          .Num("y", at.y)
          .Print();
      return 0;
    }
    case WM_CLOSE:
      if (g_window.ignoreClose) return 0;
      DestroyWindow(hwnd);
      return 0;
    case WM_QUERYENDSESSION:
      DestroyWindow(hwnd);
      return 1;
    case WM_DESTROY:
      PostQuitMessage(g_window.exitCode);
      return 0;
    default:
      return DefWindowProcW(hwnd, msg, wparam, lparam);
  }
}

// window [--title T] [--text TEXT] [--x X --y Y --width W --height H] [--ignore-close]
//        [--exit-code N]: a popup window that prints its handle, then one line per mouse
//        click it receives (screen coordinates), and runs until closed.
int CmdWindow(const Args& args) {
  g_window.text = args.Option(L"--text").value_or(L"testctl");
  g_window.ignoreClose = args.Flag(L"--ignore-close");
  g_window.exitCode = static_cast<int>(args.OptionNumber(L"--exit-code", 0));
  std::wstring title = args.Option(L"--title").value_or(L"testctl window");
  int width = static_cast<int>(args.OptionNumber(L"--width", 420));
  int height = static_cast<int>(args.OptionNumber(L"--height", 306));
  int x = static_cast<int>(args.OptionNumber(L"--x", 100));
  int y = static_cast<int>(args.OptionNumber(L"--y", 100));

  WNDCLASSW wc = {};
  wc.lpfnWndProc = TestWindowProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  wc.lpszClassName = L"LumoTestCtlWindow";
  RegisterClassW(&wc);
  HWND hwnd = CreateWindowExW(0, wc.lpszClassName, title.c_str(), WS_POPUP | WS_VISIBLE, x, y,
                              width, height, nullptr, nullptr, wc.hInstance, nullptr);
  if (!hwnd) {
    std::fprintf(stderr, "CreateWindowEx failed: %lu\n", GetLastError());
    return 1;
  }
  JsonLine().Num("hwnd", HwndNumber(hwnd)).Num("pid", GetCurrentProcessId()).Print();
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  return static_cast<int>(msg.wParam);
}

// ---------------------------------------------------------------------------------------

const char kUsage[] =
    "usage: testctl COMMAND ...\n"
    "  find CLASS TITLE [--pid PID] [--wait MS] [--all]   ('-' matches any)\n"
    "  windows [--pid PID]\n"
    "  info HWND\n"
    "  send HWND MSG WPARAM LPARAM [--timeout MS]\n"
    "  post HWND MSG WPARAM LPARAM\n"
    "  end-session HWND [--timeout MS]\n"
    "  broadcast NAME\n"
    "  tray-icons\n"
    "  tray-delete HWND ID\n"
    "  procs\n"
    "  wait-exit PID MS\n"
    "  handles PID\n"
    "  mouse-move X Y\n"
    "  click X Y [--right]\n"
    "  sysinfo\n"
    "  mutex NAME\n"
    "  file-version PATH\n"
    "  hold FILE MS\n"
    "  http METHOD URL [--agent UA]\n"
    "  window [--title T] [--text TEXT] [--x X --y Y --width W --height H]\n"
    "         [--ignore-close] [--exit-code N]\n"
    "  reg-set KEY NAME REG_SZ|REG_EXPAND_SZ|REG_DWORD DATA   (NAME '' the default value)\n"
    "  reg-delete KEY [NAME]\n"
    "  serve   (command lines on stdin, arguments separated by tabs)\n";

int Serve();

int Run(int argc, wchar_t** argv) {
  if (argc < 2) throw UsageError("no command");
  if (argc == 2 && std::wstring(argv[1]) == L"serve") return Serve();
  std::wstring command = argv[1];
  Args args = ParseArgs(argc, argv, 2);
  struct Command {
    const wchar_t* name;
    int (*run)(const Args&);
  };
  static const Command kCommands[] = {
      {L"find", CmdFind},
      {L"windows", CmdWindows},
      {L"info", CmdInfo},
      {L"send", CmdSend},
      {L"post", CmdPost},
      {L"end-session", CmdEndSession},
      {L"procs", CmdProcs},
      {L"wait-exit", CmdWaitExit},
      {L"handles", CmdHandles},
      {L"mouse-move", CmdMouseMove},
      {L"click", CmdClick},
      {L"sysinfo", CmdSysinfo},
      {L"mutex", CmdMutex},
      {L"file-version", CmdFileVersion},
      {L"hold", CmdHold},
      {L"window", CmdWindow},
      {L"http", CmdHttp},
      {L"broadcast", CmdBroadcast},
      {L"tray-icons", CmdTrayIcons},
      {L"tray-delete", CmdTrayDelete},
      {L"reg-set", CmdRegSet},
      {L"reg-delete", CmdRegDelete},
  };
  for (const auto& c : kCommands)
    if (command == c.name) return c.run(args);
  throw UsageError("unknown command: " + Utf8(command));
}

// One command line to its exit status, its failure reported on stderr.
int RunReported(int argc, wchar_t** argv) {
  try {
    return Run(argc, argv);
  } catch (const UsageError& e) {
    std::fprintf(stderr, "testctl: %s\n%s", e.what(), kUsage);
    return 2;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "testctl: %s\n", e.what());
    return 1;
  }
}

// Reads one line of stdin without its line end; false at the end of stdin.
bool ReadLine(std::string& line) {
  line.clear();
  int c = 0;
  while ((c = std::fgetc(stdin)) != EOF && c != '\n') line += static_cast<char>(c);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return c != EOF || !line.empty();
}

int Serve() {
  std::string line;
  while (ReadLine(line)) {
    std::vector<std::wstring> words{L"testctl"};
    size_t start = 0;
    for (size_t tab = line.find('\t');; tab = line.find('\t', start)) {
      words.push_back(Widen(line.substr(start, tab - start)));
      if (tab == std::string::npos) break;
      start = tab + 1;
    }
    std::vector<wchar_t*> argv;
    for (auto& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    int code = line.empty() ? RunReported(1, argv.data())
                            : RunReported(static_cast<int>(words.size()), argv.data());
    std::fflush(stderr);
    std::printf("#end %d\n", code);
    std::fflush(stdout);
  }
  return 0;
}

}  // namespace

int main() {
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stdin), _O_BINARY);
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (!argv) return 2;
  int code = RunReported(argc, argv);
  LocalFree(argv);
  return code;
}
