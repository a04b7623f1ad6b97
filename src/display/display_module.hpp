#pragma once
// Display backends that need a large library (SDL, libchafa) live in shared
// modules of their own, so that the programs link none of those libraries and
// a run that shows nothing does not pay for loading them. A module is found
// beside the executable, then in the installed module directory, and is
// loaded only when its backend starts.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "display/display.hpp"

// Every module exports this entry point: it starts the module's backend for a
// program whose display title is `title`, or returns null when it cannot and
// writes the reason into `message`. A backend that starts may leave a remark
// there (a setting it did not understand). The caller owns the backend and
// deletes it through DisplayBackend. The name carries the interface's
// version, so that a module of another version is refused, not called.
extern "C" {
using ConvolverOpenDisplay = convolver::DisplayBackend*(const char* title, char* message, std::size_t message_size);
__attribute__((visibility("default"))) ConvolverOpenDisplay convolver_open_display_2;
}

namespace convolver {

// For the modules: `text`, cut to fit, as a zero-terminated string in `message`.
inline void copy_message(std::string_view text, char* message, std::size_t message_size) {
  if (message_size == 0) return;
  const std::size_t length = text.size() < message_size ? text.size() : message_size - 1;
  text.copy(message, length);
  message[length] = '\0';
}

struct ModuleStart {
  std::unique_ptr<DisplayBackend> backend;
  // Why the backend did not start, or a remark of one that did; may be empty.
  std::string message;
};

// Loads the module of backend `name` ("window" loads convolver-window.so) and
// starts its backend.
ModuleStart start_display_module(std::string_view name, std::string_view title);

}  // namespace convolver
