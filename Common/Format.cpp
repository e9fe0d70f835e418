/*
 * Scans the format once from left to right and pairs each directive with the next unused argument.
 * Each value is rendered into a piece, padded to its width and appended to the result. Any
 * mismatch returns nullopt and drops the text built so far, while surplus arguments are ignored.
 */
#include "Common/Format.h"

#include <cstdio>

namespace lumo {

std::optional<std::string> FormatChecked(std::string_view fmt, const std::vector<FormatArg>& args) {
  std::string out;
  size_t next = 0;
  for (size_t i = 0; i < fmt.size(); ++i) {
    char c = fmt[i];
    if (c != '%') {
      out += c;
      continue;
    }
    if (++i >= fmt.size()) return std::nullopt;
    if (fmt[i] == '%') {
      out += '%';
      continue;
    }
    bool left = false;
    if (fmt[i] == '-') {
      left = true;
      ++i;
    }
    // Precision -1 means none was given, which differs from an explicit 0, as in "%.0f".
    int width = 0, precision = -1;
    while (i < fmt.size() && fmt[i] >= '0' && fmt[i] <= '9') width = width * 10 + (fmt[i++] - '0');
    if (i < fmt.size() && fmt[i] == '.') {
      precision = 0;
      ++i;
      while (i < fmt.size() && fmt[i] >= '0' && fmt[i] <= '9')
        precision = precision * 10 + (fmt[i++] - '0');
    }
    // The first test catches a format that ends inside a directive, such as "%5".
    if (i >= fmt.size() || width > 1000 || precision > 1000) return std::nullopt;
    if (next >= args.size()) return std::nullopt;
    const FormatArg& arg = args[next++];
    std::string piece;
    char buf[64];
    switch (fmt[i]) {
      case 'd':
      case 'u':
      case 'x':
      case 'X': {
        const int64_t* v = std::get_if<int64_t>(&arg);
        if (!v) return std::nullopt;
        const char* conversion = fmt[i] == 'd'   ? "%.*lld"
                                 : fmt[i] == 'u' ? "%.*llu"
                                 : fmt[i] == 'x' ? "%.*llx"
                                                 : "%.*llX";
        // For integers the precision is a minimum digit count: "%.3d" with 7 gives "007".
        std::snprintf(buf, sizeof buf, conversion, precision < 0 ? 1 : precision,
                      static_cast<long long>(*v));
        piece = buf;
        break;
      }
      case 's':
      case 'S': {
        const std::string* v = std::get_if<std::string>(&arg);
        if (!v) return std::nullopt;
        // Precision cuts a text by bytes: "%.3s" with "abcdef" gives "abc".
        piece = precision < 0 ? *v : v->substr(0, precision);
        break;
      }
      case 'f': {
        const double* v = std::get_if<double>(&arg);
        if (!v) return std::nullopt;
        std::snprintf(buf, sizeof buf, "%.*f", precision < 0 ? 2 : precision, *v);
        piece = buf;
        break;
      }
      default:
        return std::nullopt;
    }
    // Width only pads and never cuts: "%5s" with "ab" puts three spaces before it, "%-5s" after
    // it.
    if (static_cast<int>(piece.size()) < width) {
      std::string pad(width - piece.size(), ' ');
      piece = left ? piece + pad : pad + piece;
    }
    out += piece;
  }
  return out;
}

}  // namespace lumo
