// The entry point of the terminal module. The terminal needs no title.

#include "platform/display_module.hpp"
#include "platform/terminal/terminal_display.hpp"

convolver::DisplayBackend* convolver_start_display(const char* /*title*/) {
  return convolver::start_terminal_display().release();
}
