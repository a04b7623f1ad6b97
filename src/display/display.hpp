#pragma once
// Where the Screen is shown. Each backend (off-screen, a desktop window, the
// terminal) implements this small interface; the video routines start one
// when mode 13h is set and stop it when the start-up mode returns.

#include <memory>
#include <string_view>

#include "picture/screen.hpp"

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
};

// Starts the backend named by `request` (the CONVOLVER_DISPLAY setting:
// "window", "terminal", "none", or "auto" or empty for the first of them that
// can start here) for a program whose display title is `title`. Returns null
// when the requested backend cannot start; "auto" always gets one.
std::unique_ptr<DisplayBackend> start_display_backend(std::string_view request, std::string_view title);

}  // namespace convolver
