// The entry point of the window module.

#include "display/display_module.hpp"
#include "display/window/window_display.hpp"

convolver::DisplayBackend* convolver_start_display(const char* title) {
  return convolver::start_window_display(title).release();
}
