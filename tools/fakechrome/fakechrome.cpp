// A stand-in for chrome.exe in the end-to-end tests: appends its full command line, as one
// UTF-8 line, to the file named by the environment variable LUMO_FAKECHROME_LOG, or to
// chrome-args.txt beside the executable, and exits 0 without showing anything.

#include <windows.h>

#include <string>

namespace {

std::wstring EnvLogPath() {
  DWORD size = GetEnvironmentVariableW(L"LUMO_FAKECHROME_LOG", nullptr, 0);
  if (size == 0) return {};
  std::wstring value(size, L'\0');
  DWORD got = GetEnvironmentVariableW(L"LUMO_FAKECHROME_LOG", value.data(), size);
  value.resize(got < size ? got : 0);
  return value;
}

std::wstring BesideExe(const wchar_t* name) {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    DWORD got = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (got == 0) return name;
    if (got < path.size()) {
      path.resize(got);
      break;
    }
    path.resize(path.size() * 2);
  }
  auto slash = path.find_last_of(L"\\/");
  return (slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1)) + name;
}

std::string Utf8(const wchar_t* text) {
  int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (size <= 1) return {};
  std::string out(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
  out.resize(static_cast<size_t>(size) - 1);
  return out;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  std::wstring log = EnvLogPath();
  if (log.empty()) log = BesideExe(L"chrome-args.txt");
  std::string line = Utf8(GetCommandLineW()) + "\r\n";

  // Several starts may append at once; FILE_APPEND_DATA makes each write land at the end.
  for (int attempt = 0; attempt < 50; ++attempt) {
    HANDLE file = CreateFileW(log.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      DWORD written = 0;
      WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
      CloseHandle(file);
      return 0;
    }
    if (GetLastError() != ERROR_SHARING_VIOLATION) return 1;
    Sleep(20);
  }
  return 1;
}
