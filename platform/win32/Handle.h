// Move-only owners of Win32 handles, one alias per kind of handle, so that
// no path (an early return, an exception) leaves one open.
#pragma once

#include <windows.h>

#include <utility>

namespace lumo::win32 {

// Owns a handle of type T and releases it with `Release` (whose result is
// ignored: nothing can be done about a handle that does not close). Null and
// INVALID_HANDLE_VALUE both mean "none", so the results of CreateFileW,
// FindFirstFileExW and CreateToolhelp32Snapshot can be wrapped without a
// check first.
template <typename T, auto Release>
class UniqueHandle {
 public:
  UniqueHandle() = default;
  explicit UniqueHandle(T h) : h_(h == INVALID_HANDLE_VALUE ? nullptr : h) {}
  ~UniqueHandle() { reset(); }
  UniqueHandle(UniqueHandle&& o) noexcept : h_(std::exchange(o.h_, nullptr)) {}
  UniqueHandle& operator=(UniqueHandle&& o) noexcept {
    if (this != &o) {
      reset();
      h_ = std::exchange(o.h_, nullptr);
    }
    return *this;
  }
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;

  T get() const { return h_; }
  explicit operator bool() const { return h_ != nullptr; }
  void reset() {
    if (h_) Release(h_);
    h_ = nullptr;
  }

 private:
  T h_ = nullptr;
};

// A kernel handle: a file, a process or thread, a mutex, a Tool Help snapshot.
using Handle = UniqueHandle<HANDLE, &CloseHandle>;
// A search of FindFirstFileExW, ended with FindClose.
using FindHandle = UniqueHandle<HANDLE, &FindClose>;
// An open registry key.
using KeyHandle = UniqueHandle<HKEY, &RegCloseKey>;
// Memory that a system call allocated with LocalAlloc for the caller
// (FormatMessageW's buffer, CommandLineToArgvW's array).
template <typename T>
using LocalMemory = UniqueHandle<T, &LocalFree>;

}  // namespace lumo::win32
