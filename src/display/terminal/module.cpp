// The entry point of the terminal module. The terminal needs no title.

#include "display/display_module.hpp"
#include "display/terminal/terminal_display.hpp"

convolver::DisplayBackend* convolver_start_display(const char* /*title*/) {
  return convolver::start_terminal_display().release();
}
