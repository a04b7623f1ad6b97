#pragma once
// What each display module defines for the shared main (module_main.cpp):
// its backend, started for a program whose display title is `title`, or
// null when it cannot start here. `message` gets why not, or a remark of a
// backend that started (a setting it did not understand); it may stay empty.

#include <memory>
#include <string>

#include "display/display.hpp"

namespace convolver {

std::unique_ptr<DisplayBackend> start_module_backend(const char* title, std::string& message);

}  // namespace convolver
