// printf-style formatting with checked arguments, as the log lines use it:
// %d %u %x %X (integers), %s %S (texts), %f (floats), %% and the optional
// "-", width and precision. A directive without an argument, or with an
// argument of the wrong kind, makes the whole format fail: the caller gets
// nullopt and decides what that means (the log writer writes nothing).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

namespace lumo {

using FormatArg = std::variant<int64_t, std::string, double>;

std::optional<std::string> FormatChecked(std::string_view fmt, const std::vector<FormatArg>& args);

template <typename T>
FormatArg ToFormatArg(const T& v) {
  if constexpr (std::is_same_v<T, bool>) {
    return FormatArg(int64_t{v});
  } else if constexpr (std::is_integral_v<T> || std::is_enum_v<T>) {
    return FormatArg(static_cast<int64_t>(v));
  } else if constexpr (std::is_floating_point_v<T>) {
    return FormatArg(static_cast<double>(v));
  } else {
    return FormatArg(std::string(v));
  }
}

template <typename... Args>
std::optional<std::string> Format(std::string_view fmt, const Args&... args) {
  return FormatChecked(fmt, std::vector<FormatArg>{ToFormatArg(args)...});
}

}  // namespace lumo
