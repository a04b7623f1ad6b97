#pragma once
// Display backends that need a large library (SDL, libchafa) live in shared
// modules of their own, so that the programs link none of those libraries and
// a run that shows nothing does not pay for loading them. A module is found
// beside the executable, then in the installed module directory, and is
// loaded only when its backend starts.

#include <memory>
#include <string_view>

#include "display/display.hpp"

// Every module exports this entry point: it starts the module's backend for a
// program whose display title is `title`, or returns null when it cannot.
// The caller owns the backend and deletes it through DisplayBackend.
extern "C" {
using ConvolverStartDisplay = convolver::DisplayBackend*(const char* title);
__attribute__((visibility("default"))) ConvolverStartDisplay convolver_start_display;
}

namespace convolver {

// Loads the module of backend `name` ("window" loads convolver-window.so) and
// starts its backend; null when the module is missing or its backend cannot
// start.
std::unique_ptr<DisplayBackend> start_display_module(std::string_view name, std::string_view title);

}  // namespace convolver
