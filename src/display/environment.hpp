#pragma once
// What the environment offers a display: its variables and the terminal.

#include <unistd.h>

#include <cstdlib>
#include <string_view>

namespace convolver {

// True when `name` is set to a non-empty value.
inline bool environment_set(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

// True when standard output is a terminal that can draw more than plain text.
inline bool output_is_capable_terminal() {
  const char* term = std::getenv("TERM");
  return ::isatty(STDOUT_FILENO) && term != nullptr && *term != '\0' && std::string_view(term) != "dumb";
}

}  // namespace convolver
