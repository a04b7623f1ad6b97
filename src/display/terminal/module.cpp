// The entry point of the terminal module. The terminal needs no title.

#include <string>

#include "display/display_module.hpp"
#include "display/terminal/terminal_display.hpp"

convolver::DisplayBackend* convolver_open_display_2(const char* /*title*/, char* message, std::size_t message_size) {
  std::string text;
  auto display = convolver::start_terminal_display(text);
  convolver::copy_message(text, message, message_size);
  return display.release();
}
