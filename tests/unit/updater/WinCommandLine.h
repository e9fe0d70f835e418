// The Windows command-line parser (CommandLineToArgvW), for checking the
// command lines and Run values the updater builds: the program name ends at
// the next double quote when it starts with one (no escapes), otherwise at a
// blank; later arguments follow the backslash-and-quote rules.
#pragma once

#include <string>
#include <vector>

namespace lumo::test {

inline std::vector<std::string> ParseCommandLine(const std::string& line) {
  std::vector<std::string> argv;
  size_t i = 0;
  std::string arg;
  if (!line.empty() && line[0] == '"') {
    size_t close = line.find('"', 1);
    arg = line.substr(1, close == std::string::npos ? std::string::npos : close - 1);
    i = close == std::string::npos ? line.size() : close + 1;
  } else {
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') arg += line[i++];
  }
  argv.push_back(arg);
  // After the program name, parsing goes on from the next character, blank or not.
  for (;;) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i >= line.size()) break;
    arg.clear();
    bool quoted = false;
    while (i < line.size()) {
      char c = line[i];
      if (!quoted && (c == ' ' || c == '\t')) break;
      if (c == '\\') {
        size_t n = 0;
        while (i < line.size() && line[i] == '\\') ++n, ++i;
        if (i < line.size() && line[i] == '"') {
          arg.append(n / 2, '\\');
          if (n % 2) {
            arg += '"';
            ++i;
          }
        } else {
          arg.append(n, '\\');
        }
        continue;
      }
      if (c == '"') {
        if (quoted && i + 1 < line.size() && line[i + 1] == '"') {
          arg += '"';
          i += 2;
          continue;
        }
        quoted = !quoted;
        ++i;
        continue;
      }
      arg += c;
      ++i;
    }
    argv.push_back(arg);
  }
  return argv;
}

}  // namespace lumo::test
