// The message of the exception being handled, for the log lines written
// where an operation catches every error.
#pragma once

#include <exception>
#include <string>

namespace lumo {

// Call only inside a catch block.
inline std::string CurrentErrorMessage() {
  try {
    throw;
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown error";
  }
}

}  // namespace lumo
