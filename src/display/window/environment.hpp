#pragma once
// What the window module's environment offers it.

#include <cstdlib>

namespace convolver {

// True when `name` is set to a non-empty value.
inline bool environment_set(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

}  // namespace convolver
