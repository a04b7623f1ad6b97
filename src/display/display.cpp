#include "display/display.hpp"

#include <unistd.h>

#include <string>
#include <string_view>

#include "display/display_module.hpp"
#include "display/presenter.hpp"
#include "sys/ascii.hpp"
#include "sys/interrupt.hpp"

namespace convolver {
namespace {

constexpr int longest_sweep_ms = 3600000;

// What each display says when it cannot start.
std::string cannot_start(std::string_view name) {
  return name == "window" ? "cannot open a window: " : "cannot show the picture in the terminal: ";
}

// The sweep's length from CONVOLVER_REDRAW_MS, in milliseconds.
int sweep_ms(std::string_view text, std::vector<std::string>& notes) {
  if (text.empty()) return default_sweep_ms;
  long value = 0;
  const bool number = text.size() <= 7 && is_digits(text);
  for (const char c : number ? text : std::string_view()) value = value * 10 + (c - '0');
  if (number && value <= longest_sweep_ms) return static_cast<int>(value);
  notes.push_back("CONVOLVER_REDRAW_MS=" + std::string(text) + " is not a number of milliseconds from 0 to " +
                  std::to_string(longest_sweep_ms) + "; the redraw takes " + std::to_string(default_sweep_ms) + " ms");
  return default_sweep_ms;
}

// A display module's backend, shown with the sweep; a remark it made joins
// the notes.
DisplayStart shown_by(ModuleStart module, const DisplayChoice& choice, std::vector<std::string> notes) {
  if (!module.message.empty()) notes.push_back(std::move(module.message));
  const int length = sweep_ms(choice.redraw_ms, notes);
  return {std::make_unique<Presenter>(std::move(module.backend), length), std::move(notes)};
}

// The presenter with no backend: the Screen exists only in memory.
DisplayStart offscreen(std::vector<std::string> notes = {}) {
  return {std::make_unique<Presenter>(nullptr, 0), std::move(notes)};
}

// The default: a window on a desktop, the terminal over SSH, else nothing
// shown. A backend that cannot start hands over to the next; when none is
// left although a desktop or a terminal is there, the notes say why.
DisplayStart start_first_available(const DisplayChoice& choice, std::string_view title,
                                   const Diagnostics& diagnostics) {
  std::string reasons;
  for (const std::string_view name : {"window", "terminal"}) {
    const bool may_start =
        name == "window" ? choice.graphical_session : choice.drawing_terminal_type && ::isatty(STDOUT_FILENO);
    if (!may_start) continue;
    ModuleStart module = start_display_module(name, title, diagnostics);
    if (module.backend) return shown_by(std::move(module), choice, {});
    if (pending_interrupt() != 0) return offscreen();
    if (!reasons.empty()) reasons += "; ";
    reasons += cannot_start(name) + module.message;
  }
  if (reasons.empty()) return offscreen();
  return offscreen({"the picture is shown nowhere: " + reasons});
}

}  // namespace

DisplayStart start_display(const DisplayChoice& choice, std::string_view title, const Diagnostics& diagnostics) {
  const std::string_view request = choice.request;
  if (request.empty() || request == "auto") return start_first_available(choice, title, diagnostics);
  if (request == "none") return offscreen();
  if (request == "window" || request == "terminal") {
    ModuleStart module = start_display_module(request, title, diagnostics);
    if (!module.backend) return {nullptr, {cannot_start(request) + module.message}};
    return shown_by(std::move(module), choice, {});
  }
  return {nullptr,
          {"CONVOLVER_DISPLAY=" + std::string(request) + " is not a display (use auto, window, terminal or none)"}};
}

}  // namespace convolver
