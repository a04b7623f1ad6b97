#pragma once
// Display backends that need a large library (SDL, libchafa) are modules:
// small executables of their own that link that library, started only when
// their backend starts, so that the programs link none of those libraries
// and a run that shows nothing does not pay for them. A module is found
// beside the executable, then in the installed module folder.

#include <memory>
#include <string_view>

#include "display/display.hpp"

namespace convolver {

// Starts the module of backend `name` ("window" starts convolver-window) and
// returns a backend that hands every call to it; null when the module is
// missing or its backend cannot start.
std::unique_ptr<DisplayBackend> start_display_module(std::string_view name, std::string_view title);

}  // namespace convolver
