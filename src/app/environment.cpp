/*
 * Turns environment variables into one MachineSettings value, passing the display texts on
 * unparsed and reducing the rest to yes-or-no answers.
 */
#include "app/environment.hpp"

#include <cstdlib>
#include <string>
#include <string_view>

#include "sys/terminal_text.hpp"

namespace convolver {
namespace {

std::string variable(const char* name) {
  const char* value = std::getenv(name);
  // Unset and empty variables both come back as an empty string; a std::string must not be built
  // from null.
  return value != nullptr ? value : "";
}

}  // namespace

MachineSettings settings_from_environment() {
  MachineSettings settings;
  settings.display.request = variable("CONVOLVER_DISPLAY");
  settings.display.redraw_ms = variable("CONVOLVER_REDRAW_MS");
  settings.display.graphical_session = !variable("DISPLAY").empty() || !variable("WAYLAND_DISPLAY").empty();
  const std::string term = variable("TERM");
  // An unset TERM counts like "dumb": no drawing. "xterm" gives true.
  settings.display.drawing_terminal_type = !term.empty() && term != "dumb";
  settings.utf8 = locale_is_utf8(std::getenv("LC_ALL"), std::getenv("LC_CTYPE"), std::getenv("LANG"));
  return settings;
}

}  // namespace convolver
