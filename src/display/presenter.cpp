#include "display/presenter.hpp"

#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "sys/interrupt.hpp"

namespace convolver {
namespace {

using Clock = std::chrono::steady_clock;

// How often a sweep looks at a window's events between two frames.
constexpr int window_events_ms = 15;

bool same_picture(const Screen& a, const Screen& b) { return a.pixels == b.pixels && a.colours == b.colours; }

// The milliseconds from now to `until`, rounded up so that a wait never ends
// before it.
int milliseconds_until(Clock::time_point until) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now()).count();
  return static_cast<int>(std::clamp<std::int64_t>(left, 0, 1000));
}

}  // namespace

Presenter::Presenter(std::unique_ptr<DisplayBackend> backend, int sweep_ms)
    : backend_(std::move(backend)), sweep_length_(sweep_ms) {
  if (!backend_) return;
  shown_ = std::make_unique<Screen>();
  replaced_ = std::make_unique<Screen>();
  frame_ = std::make_unique<Screen>();
}

void Presenter::show(const Screen& screen) {
  if (!shown_) return;
  if (shown_anything_ && !same_picture(screen, *shown_)) {
    if (stage_ == Stage::blank || sweep_length_.count() == 0) {
      // The loaded picture comes at once; with no sweep, so does the result.
      if (stage_ != Stage::blank) {
        *replaced_ = *shown_;
        stage_ = Stage::result;
      } else {
        stage_ = Stage::picture;
      }
      *shown_ = screen;
    }
    // Otherwise the picture on show stays there until the key wait's sweep.
  } else if (!shown_anything_) {
    *shown_ = screen;
    shown_anything_ = true;
  }
  // Shown again even when unchanged: the terminal view draws the picture
  // afresh once text has pushed it out of reach.
  backend_->show(*shown_);
}

void Presenter::leave_graphics() {
  end_key_wait();
  stage_ = Stage::blank;
  shown_anything_ = false;
  key_pending_ = false;
  if (backend_) backend_->leave_graphics();
}

void Presenter::begin_key_wait(const Screen& screen) {
  if (!shown_) return;
  if (shown_anything_ && stage_ != Stage::blank && !same_picture(screen, *shown_)) {
    *replaced_ = *shown_;
    stage_ = Stage::result;
    sweep(screen);
    *shown_ = screen;
  } else {
    show(screen);
  }
  if (stage_ == Stage::result) reporting_buttons_ = backend_->report_buttons(true);
  show_held_or_not();
}

void Presenter::end_key_wait() {
  if (reporting_buttons_) backend_->report_buttons(false);
  reporting_buttons_ = false;
  terminal_button_ = false;
  if (showing_replaced_) backend_->show(*shown_);
  showing_replaced_ = false;
}

void Presenter::hold_button(bool held) {
  terminal_button_ = held;
  show_held_or_not();
}

bool Presenter::poll_key(int timeout_ms) {
  if (key_pending_) {
    key_pending_ = false;
    return true;
  }
  if (!backend_) return false;
  const bool key = backend_->poll_key(timeout_ms);
  show_held_or_not();
  return key;
}

void Presenter::show_held_or_not() {
  const bool held = stage_ == Stage::result && (terminal_button_ || backend_->button_held());
  if (held == showing_replaced_) return;
  backend_->show(held ? *replaced_ : *shown_);
  showing_replaced_ = held;
}

// Frame by frame, the rows above a boundary that moves down the screen in
// the sweep's length come from the new picture, the rest from the one it
// replaces. The colour table is the new picture's: the redraw changes pixels
// only, and on the display a colour table change shows at once everywhere.
Presenter::SweepEnd Presenter::sweep(const Screen& to) {
  const Screen& from = *replaced_;
  Screen& frame = *frame_;
  frame.colours = to.colours;
  const Clock::time_point start = Clock::now();
  const Clock::time_point end = start + sweep_length_;
  const auto frame_interval = std::chrono::milliseconds(std::max(1, backend_->sweep_frame_ms()));
  bool watch_input = true;
  int rows_shown = -1;
  for (Clock::time_point now = start; now < end; now = Clock::now()) {
    const std::int64_t elapsed = std::chrono::duration_cast<std::chrono::microseconds>(now - start).count();
    const std::int64_t length = std::chrono::duration_cast<std::chrono::microseconds>(sweep_length_).count();
    // Rounded up, so that the first frame already shows a row of the result.
    const int rows = static_cast<int>(std::min<std::int64_t>(
        screen_height, (elapsed * screen_height + length - 1) / std::max<std::int64_t>(length, 1)));
    if (rows != rows_shown) {
      const std::size_t split = pixel_offset(0, rows);
      std::memcpy(frame.pixels.data(), to.pixels.data(), split);
      std::memcpy(frame.pixels.data() + split, from.pixels.data() + split, screen_pixels - split);
      backend_->show(frame);
      rows_shown = rows;
    }
    const SweepEnd ended = wait_for_frame(std::min(now + frame_interval, end), watch_input);
    if (ended != SweepEnd::done) {
      backend_->show(to);
      return ended;
    }
  }
  backend_->show(to);
  return SweepEnd::done;
}

// Waits until `until` for a signal, a key on standard input (left unread) or
// in the window. At end of input standard input is no longer watched.
Presenter::SweepEnd Presenter::wait_for_frame(Clock::time_point until, bool& watch_input) {
  const bool own_input = backend_->has_own_input();
  for (;;) {
    if (pending_interrupt() != 0) return SweepEnd::interrupted;
    if (Clock::now() >= until) return SweepEnd::done;
    int timeout = milliseconds_until(until);
    if (own_input) timeout = std::min(timeout, window_events_ms);
    pollfd watched[2] = {{watch_input ? STDIN_FILENO : -1, POLLIN, 0}, {interrupt_fd(), POLLIN, 0}};
    const int ready = ::poll(watched, 2, timeout);
    if (pending_interrupt() != 0) return SweepEnd::interrupted;
    if (ready > 0 && watched[0].revents != 0) {
      // Readable with nothing to read is the end of input (or no input at
      // all, as /dev/null): only a byte that is there is a key.
      int available = 0;
      if ((watched[0].revents & POLLIN) != 0 && ::ioctl(STDIN_FILENO, FIONREAD, &available) == 0 && available > 0)
        return SweepEnd::key;
      watch_input = false;
    }
    if (own_input && backend_->poll_key(0)) {
      key_pending_ = true;
      return SweepEnd::key;
    }
  }
}

}  // namespace convolver
