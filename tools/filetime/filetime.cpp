// filetime: a tiny Windows console program the end-to-end tests run under Wine to age
// files the way the programs see them.
//
//   filetime get <path>
//       {"creation":"yyyy-mm-dd hh:nn:ss.zzz","access":...,"write":...} - the stored
//       (UTC) file times as calendar fields.
//   filetime age <path> <seconds>
//       Sets the creation time so that its stored calendar fields lie <seconds> before
//       the local time now, read as calendar fields (the launcher's log cleanup compares
//       the two just like that), then reads it back and fails when it did not take. The
//       last-write time is set to the same value: Wine keeps no creation time of its own
//       on a Linux file system and reports the earlier of its modification and change
//       times instead, so moving the write time is what ages the file there.
//
// Exit status: 0 done, 1 failed (the reason on stderr), 2 bad usage.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

namespace {

constexpr unsigned long long kTicksPerSecond = 10000000ull;

unsigned long long Ticks(const FILETIME& ft) {
  return (static_cast<unsigned long long>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}

FILETIME FromTicks(unsigned long long ticks) {
  FILETIME ft;
  ft.dwLowDateTime = static_cast<DWORD>(ticks & 0xFFFFFFFFull);
  ft.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
  return ft;
}

std::string Fields(const FILETIME& ft) {
  SYSTEMTIME st;
  if (!FileTimeToSystemTime(&ft, &st)) return "";
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04u-%02u-%02u %02u:%02u:%02u.%03u", st.wYear, st.wMonth, st.wDay,
                st.wHour, st.wMinute, st.wSecond, st.wMilliseconds);
  return buf;
}

int Fail(const char* what) {
  std::fprintf(stderr, "%s failed: error %lu\n", what, GetLastError());
  return 1;
}

HANDLE Open(const wchar_t* path, DWORD access) {
  return CreateFileW(path, access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                     OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

int Get(const wchar_t* path) {
  HANDLE h = Open(path, GENERIC_READ);
  if (h == INVALID_HANDLE_VALUE) return Fail("open");
  FILETIME c, a, w;
  BOOL ok = GetFileTime(h, &c, &a, &w);
  CloseHandle(h);
  if (!ok) return Fail("GetFileTime");
  std::printf("{\"creation\":\"%s\",\"access\":\"%s\",\"write\":\"%s\",\"creation_ticks\":%llu}\n",
              Fields(c).c_str(), Fields(a).c_str(), Fields(w).c_str(), Ticks(c));
  return 0;
}

int Age(const wchar_t* path, long long seconds) {
  SYSTEMTIME local;
  GetLocalTime(&local);
  FILETIME now;  // the local calendar fields, as a file time
  if (!SystemTimeToFileTime(&local, &now)) return Fail("SystemTimeToFileTime");
  FILETIME creation =
      FromTicks(Ticks(now) - static_cast<unsigned long long>(seconds) * kTicksPerSecond);
  HANDLE h = Open(path, FILE_WRITE_ATTRIBUTES | GENERIC_READ);
  if (h == INVALID_HANDLE_VALUE) return Fail("open");
  BOOL ok = SetFileTime(h, &creation, nullptr, &creation);
  FILETIME c, a, w;
  BOOL read = ok && GetFileTime(h, &c, &a, &w);
  CloseHandle(h);
  if (!ok) return Fail("SetFileTime");
  if (!read) return Fail("GetFileTime");
  unsigned long long got = Ticks(c), want = Ticks(creation);
  if ((got > want ? got - want : want - got) >= kTicksPerSecond) {
    std::fprintf(stderr, "the creation time did not take: %s instead of %s\n", Fields(c).c_str(),
                 Fields(creation).c_str());
    return 1;
  }
  return Get(path);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc == 3 && std::wcscmp(argv[1], L"get") == 0) return Get(argv[2]);
  if (argc == 4 && std::wcscmp(argv[1], L"age") == 0) {
    wchar_t* end = nullptr;
    long long seconds = std::wcstoll(argv[3], &end, 10);
    if (end && *end == L'\0' && seconds >= 0) return Age(argv[2], seconds);
  }
  std::fprintf(stderr, "usage: filetime get <path> | filetime age <path> <seconds>\n");
  return 2;
}
