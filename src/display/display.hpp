#pragma once
// Where the Screen is shown. Each backend (a display module, the web page,
// and in a module's process a desktop window or the terminal) implements
// this small interface; a presenter with none shows nothing. The video
// routines start the display when mode 13h is set and stop it when the
// start-up mode returns.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "picture/screen.hpp"
#include "sys/diagnostic.hpp"

namespace convolver {

class DisplayBackend {
 public:
  virtual ~DisplayBackend() = default;

  // Shows the screen through its colour table as it is now.
  virtual void show(const Screen& screen) = 0;

  // The display has gone back to text mode: nothing of the picture is shown.
  virtual void leave_graphics() = 0;

  // True when the backend has its own input (a window) that a key wait must
  // watch besides standard input.
  virtual bool has_own_input() const = 0;

  // Handles the backend's pending events, waiting up to timeout_ms for one;
  // true when the user pressed a key in it or closed it.
  virtual bool poll_key(int timeout_ms) = 0;

  // The console has just printed `text` on standard output.
  virtual void note_text(std::string_view text) = 0;

  // True while a pointer button is held down in the backend's own input, as
  // of the last poll_key.
  virtual bool button_held() const { return false; }

  // Asks the terminal to report pointer buttons on standard input (on) or to
  // stop; true when reports are now on. A backend that is no terminal does
  // nothing.
  virtual bool report_buttons(bool /*on*/) { return false; }

  // How often a sweep draws a new frame: each show costs more on some backends.
  virtual int sweep_frame_ms() const { return 15; }

  // What puts the terminal back should the backend's process end before it
  // could: written by the program then. Empty for a backend that changes no
  // terminal.
  virtual std::string_view restore_text() const { return {}; }

  // A descriptor that becomes readable when the backend's process has ended,
  // for a key wait to watch; -1 when there is none to watch.
  virtual int end_fd() const { return -1; }
};

class Presenter;

// What a run's environment says of the display.
struct DisplayChoice {
  // The display asked for (CONVOLVER_DISPLAY): "window", "terminal", "none",
  // or "auto" or empty for the first of them that can start here.
  std::string request;
  // The redraw's length in milliseconds as given (CONVOLVER_REDRAW_MS);
  // empty for the default.
  std::string redraw_ms;
  // A desktop is there (DISPLAY or WAYLAND_DISPLAY is set).
  bool graphical_session = false;
  // The terminal type (TERM) is set and draws more than plain text.
  bool drawing_terminal_type = false;
};

struct DisplayStart {
  // Null when the requested display cannot start.
  std::unique_ptr<Presenter> presenter;
  // Lines for standard error: why the display cannot start, why `auto` shows
  // nothing where a desktop or a terminal is there, or a setting not used.
  std::vector<std::string> notes;
};

// Starts the display `choice` asks for, for a program whose display title is
// `title`; a display that ends during the run tells `diagnostics` (which
// outlives it). "auto" always gets one; with nothing set it shows nothing.
DisplayStart start_display(const DisplayChoice& choice, std::string_view title, const Diagnostics& diagnostics);

}  // namespace convolver
