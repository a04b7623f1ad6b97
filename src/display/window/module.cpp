// The entry point of the window module.

#include <string>

#include "display/display_module.hpp"
#include "display/window/window_display.hpp"

convolver::DisplayBackend* convolver_open_display_2(const char* title, char* message, std::size_t message_size) {
  std::string problem;
  auto display = convolver::start_window_display(title, &problem);
  convolver::copy_message(problem, message, message_size);
  return display.release();
}
