#pragma once
// What a display backend is given to show. A new picture that replaces the
// one on show sweeps over it from top to bottom when the next key wait
// begins, as the old programs' redraw could be watched on a slow machine;
// while a pointer button is held in a key wait after that, the picture it
// replaced is shown again. Only what is shown changes, never the Screen.

#include <chrono>
#include <memory>
#include <string_view>

#include "display/display.hpp"
#include "picture/screen.hpp"

namespace convolver {

inline constexpr int default_sweep_ms = 700;

class Presenter {
 public:
  // `sweep_ms` is the length of a sweep; 0 shows every picture at once. A
  // null backend shows nothing: the Screen exists only in memory.
  Presenter(std::unique_ptr<DisplayBackend> backend, int sweep_ms);

  // The Screen may have changed: the first picture after the mode set is
  // shown at once, a later one is kept for the sweep of the next key wait.
  void show(const Screen& screen);
  void leave_graphics();

  // A key wait begins with `screen` on the display: sweeps it in when it has
  // not been shown yet. A key, a closed window or a signal ends the sweep at
  // once; a key on standard input stays there for the wait to read, one in
  // the window answers the wait's first poll_key. End of input does not end
  // the sweep. Button reports on the terminal are on until end_key_wait.
  void begin_key_wait(const Screen& screen);
  void end_key_wait();

  // True while the terminal reports pointer buttons on standard input.
  bool reports_buttons() const { return reporting_buttons_; }
  // A button reported on the terminal went down (held) or up.
  void hold_button(bool held);

  bool has_own_input() const { return backend_ && backend_->has_own_input(); }
  int end_fd() const { return backend_ ? backend_->end_fd() : -1; }
  bool poll_key(int timeout_ms);
  void note_text(std::string_view text) {
    if (backend_) backend_->note_text(text);
  }

 private:
  enum class Stage { blank, picture, result };
  enum class SweepEnd { done, key, interrupted };

  SweepEnd sweep(const Screen& to);
  SweepEnd wait_for_frame(std::chrono::steady_clock::time_point until, bool& watch_input);
  // Shows the replaced picture while a button is held, else the picture.
  void show_held_or_not();

  std::unique_ptr<DisplayBackend> backend_;
  std::chrono::milliseconds sweep_length_;
  Stage stage_ = Stage::blank;
  bool shown_anything_ = false;
  bool key_pending_ = false;
  bool reporting_buttons_ = false;
  bool terminal_button_ = false;
  bool showing_replaced_ = false;
  // What the backend shows; the picture the last sweep replaced; a sweep's
  // frame. None without a backend: a headless run copies no picture and
  // touches no memory for them.
  std::unique_ptr<Screen> shown_;
  std::unique_ptr<Screen> replaced_;
  std::unique_ptr<Screen> frame_;
};

}  // namespace convolver
