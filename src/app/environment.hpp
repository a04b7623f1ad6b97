#pragma once
// The one place the programs read their environment: what a run's machine
// takes from it. Everything below is handed its settings.

#include "dos/machine.hpp"

namespace convolver {

// CONVOLVER_DISPLAY, CONVOLVER_REDRAW_MS, DISPLAY, WAYLAND_DISPLAY and TERM
// for the display; LC_ALL, LC_CTYPE and LANG for the character set.
MachineSettings settings_from_environment();

}  // namespace convolver
