// The terminal module's backend. The terminal needs no title.

#include "display/module_main.hpp"
#include "display/terminal/terminal_display.hpp"

namespace convolver {

std::unique_ptr<DisplayBackend> start_module_backend(const char* /*title*/, std::string& message) {
  return start_terminal_display(message);
}

}  // namespace convolver
