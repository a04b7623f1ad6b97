#include "display/display.hpp"

#include <string_view>

#include "display/display_module.hpp"
#include "display/environment.hpp"
#include "display/offscreen_display.hpp"

namespace convolver {
namespace {

bool graphical_session() { return environment_set("DISPLAY") || environment_set("WAYLAND_DISPLAY"); }

// The default: a window on a desktop, the terminal over SSH, else nothing
// shown. A backend that cannot start hands over to the next.
std::unique_ptr<DisplayBackend> start_first_available(std::string_view title) {
  if (graphical_session()) {
    if (auto window = start_display_module("window", title)) return window;
  }
  if (output_is_capable_terminal()) {
    if (auto terminal = start_display_module("terminal", title)) return terminal;
  }
  return start_offscreen_display();
}

}  // namespace

std::unique_ptr<DisplayBackend> start_display_backend(std::string_view request, std::string_view title) {
  if (request.empty() || request == "auto") return start_first_available(title);
  if (request == "none") return start_offscreen_display();
  if (request == "window" || request == "terminal") return start_display_module(request, title);
  return nullptr;
}

}  // namespace convolver
