/*
 * Supplies the code page and mutexes of the fake platform and ties its parts to one clock. Waits
 * on a mutex or a process move that shared clock instead of blocking the test.
 */
#include "fake/FakePlatform.h"
#include "base/TextUtils.h"

#include <iconv.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace lumo::fake {

namespace {

std::string Convert(const char* to, const char* from, std::string_view in) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error("iconv_open failed");
  // Room for four output bytes per input byte, plus four; the unused tail is cut off at the end.
  std::string out(in.size() * 4 + 4, '\0');
  char* src = const_cast<char*>(in.data());
  size_t srcLeft = in.size();
  char* dst = out.data();
  size_t dstLeft = out.size();
  while (srcLeft > 0) {
    if (iconv(cd, &src, &srcLeft, &dst, &dstLeft) == static_cast<size_t>(-1)) {
      // Unmappable: write '?' as the system's conversion does, skip one byte.
      if (dstLeft == 0) break;
      *dst++ = '?';
      --dstLeft;
      ++src;
      --srcLeft;
    }
  }
  iconv_close(cd);
  out.resize(out.size() - dstLeft);
  return out;
}

}  // namespace

std::string Cp949::FromUtf8(std::string_view utf8) { return Convert("CP949", "UTF-8", utf8); }
std::string Cp949::ToUtf8(std::string_view ansi) { return Convert("UTF-8", "CP949", ansi); }

sys::CreatedMutex FakeMutexes::Create(const std::string& name) {
  ++creations;
  // A held name is reported as existing even when failCreate is set.
  if (held.count(name)) return {nullptr, true};
  if (failCreate) return {};
  held.insert(name);
  return {std::make_unique<sys::NamedMutex>(), false};
}

std::unique_ptr<sys::NamedMutex> FakeMutexes::Acquire(const std::string& name, uint32_t timeoutMs) {
  ++creations;
  if (held.count(name)) {
    const auto ends = holderEndsAfterMs.find(name);
    // If the holder ends after 300 ms, a timeout of 500 moves the clock by 300 and succeeds, while
    // a timeout of 200 moves it by 200 and gives nullptr.
    const bool freed = ends != holderEndsAfterMs.end() && ends->second <= timeoutMs;
    if (clock) clock->Sleep(freed ? ends->second : timeoutMs);
    if (!freed) return nullptr;
    // The name stays in `held`, now as this program's own.
    holderEndsAfterMs.erase(ends);  // abandoned: free to own
  }
  if (failCreate) return nullptr;
  held.insert(name);
  return std::make_unique<sys::NamedMutex>();
}

FakePlatform::FakePlatform() {
  processes.clock = &clock;
  mutexes.clock = &clock;
  // The folder of the default exePath exists from the start.
  files.CreateDirectories("C:\\LUMO");
}

}  // namespace lumo::fake
