// The window module's backend.

#include "display/module_main.hpp"
#include "display/window/window_display.hpp"

namespace convolver {

std::unique_ptr<DisplayBackend> start_module_backend(const char* title, std::string& message) {
  return start_window_display(title, &message);
}

}  // namespace convolver
