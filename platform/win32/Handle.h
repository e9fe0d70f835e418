// Move-only owners of Win32 handles.
#pragma once

#include <windows.h>

#include <utility>

namespace lumo::win32 {

// Owns a handle of type T and closes it with `Close`. Null and
// INVALID_HANDLE_VALUE both mean "none", so the results of CreateFileW and
// CreateToolhelp32Snapshot can be wrapped without a check first.
template <typename T, BOOL(WINAPI* Close)(T)>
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
    if (h_) Close(h_);
    h_ = nullptr;
  }

 private:
  T h_ = nullptr;
};

// A kernel handle.
using Handle = UniqueHandle<HANDLE, &CloseHandle>;

}  // namespace lumo::win32
