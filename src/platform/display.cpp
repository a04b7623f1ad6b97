/*
 * Starts the offscreen display for an empty request or "none" and returns null for other requests.
 */
#include "platform/display.hpp"

#include "platform/offscreen_display.hpp"

namespace convolver {

std::unique_ptr<DisplayBackend> start_display_backend(std::string_view request, std::string_view /*title*/) {
  if (request.empty() || request == "none") return start_offscreen_display();
  return nullptr;
}

}  // namespace convolver
