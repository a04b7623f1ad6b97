#pragma once
// Display backends that need a large library (SDL, libchafa) are modules:
// small executables of their own that link that library, started only when
// their backend starts, so that the programs link none of those libraries
// and a run that shows nothing does not pay for them. A module is found in
// the installed module folder of the program's real location (and in the
// build folder, in a build configured for it), and runs only when no one
// but root and the user running it can have put it there.

#include <memory>
#include <string>
#include <string_view>

#include "display/display.hpp"
#include "sys/diagnostic.hpp"

namespace convolver {

struct ModuleStart {
  // Hands every call on to the module's process.
  std::unique_ptr<DisplayBackend> backend;
  // Why the backend did not start, or a remark of one that did; may be empty.
  std::string message;
};

// Starts the module of backend `name` ("window" starts convolver-window) and
// its backend; `diagnostics` (which outlives it) hears if the module ends
// before the run is done with it.
ModuleStart start_display_module(std::string_view name, std::string_view title, const Diagnostics& diagnostics);

}  // namespace convolver
