#include "dos/console.hpp"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "dos/machine.hpp"
#include "dos/video.hpp"
#include "sys/interrupt.hpp"
#include "sys/terminal_text.hpp"
#include "sys/write_all.hpp"
#include "sys/write_within.hpp"

namespace convolver {
namespace {

// How often a key wait looks at a window backend's events.
constexpr int window_poll_ms = 15;
// A terminal sends a button report in one write: its bytes follow at once.
constexpr int sequence_byte_ms = 50;
constexpr int longest_report = 24;
constexpr auto way_out_write_limit = std::chrono::milliseconds(100);

// Reads one byte of standard input once poll said it is ready.
KeyWait read_one_byte(int input, char& byte) {
  for (;;) {
    const ssize_t got = ::read(input, &byte, 1);
    if (got == 1) return KeyWait::key;
    if (got < 0 && errno == EINTR) {
      if (pending_interrupt() != 0) return KeyWait::interrupted;
      continue;
    }
    return KeyWait::end_of_input;
  }
}

// The next byte of a sequence that the terminal sends in one piece: false
// when none comes within a moment (a lone ESC key is followed by nothing).
bool next_sequence_byte(int input, char& byte) {
  pollfd watched{input, POLLIN, 0};
  if (::poll(&watched, 1, sequence_byte_ms) <= 0 || (watched.revents & POLLIN) == 0) return false;
  return ::read(input, &byte, 1) == 1;
}

// After an ESC: reads a pointer button report, ESC [ < button ; column ; row
// and M or m, whole, and passes the button on. False when the bytes are no
// report: then the ESC and what came with it are one key.
bool read_button_report(int input, Presenter& presenter) {
  char byte = 0;
  if (!next_sequence_byte(input, byte) || byte != '[') return false;
  if (!next_sequence_byte(input, byte) || byte != '<') return false;
  int button = 0;
  bool in_button = true;
  for (int length = 0; length < longest_report; ++length) {
    if (!next_sequence_byte(input, byte)) return false;
    if (byte == 'M' || byte == 'm') {
      // Wheel turns (64) and motion (32) hold nothing.
      if ((button & (32 | 64)) == 0) presenter.hold_button(byte == 'M');
      return true;
    }
    if (byte == ';') {
      in_button = false;
    } else if (byte < '0' || byte > '9') {
      return false;
    } else if (in_button && button < 1000) {
      button = button * 10 + (byte - '0');
    }
  }
  return false;
}

// One key from standard input. While the terminal reports pointer buttons,
// a report is read whole and is no key.
std::optional<KeyWait> read_key(int input, Presenter* presenter) {
  char byte = 0;
  const KeyWait read = read_one_byte(input, byte);
  if (read != KeyWait::key || byte != '\033' || presenter == nullptr || !presenter->reports_buttons()) return read;
  if (read_button_report(input, *presenter)) return std::nullopt;
  return KeyWait::key;
}

// A key wait on the display, for as long as the object lives: the display
// shows the Screen, sweeping in a picture it has not shown yet (a key or a
// signal cuts the sweep short), and a held pointer button shows the picture
// the sweep replaced.
class DisplayKeyWait {
 public:
  explicit DisplayKeyWait(Video& video) : presenter_(video.presenter.get()) {
    if (graphics_display(video) != nullptr) presenter_->begin_key_wait(video.screen);
  }
  ~DisplayKeyWait() {
    if (presenter_ != nullptr) presenter_->end_key_wait();
  }
  DisplayKeyWait(const DisplayKeyWait&) = delete;
  DisplayKeyWait& operator=(const DisplayKeyWait&) = delete;

  // The display, started or not.
  Presenter* presenter() const { return presenter_; }

 private:
  Presenter* presenter_;
};

}  // namespace

void console_write(Machine& machine, std::string_view text) {
  if (text.empty()) return;
  // On the way out of an interrupted run, the terminal may be one nobody reads.
  if (pending_interrupt() != 0) {
    write_within(machine.console.output, text, way_out_write_limit);
  } else {
    write_all(machine.console.output, text, interrupt_fd());
  }
  machine.console.line_open = text.back() != '\n';
  if (machine.video.presenter) machine.video.presenter->note_text(text);
}

void console_printf(Machine& machine, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  va_list measure;
  va_copy(measure, arguments);
  const int length = std::vsnprintf(nullptr, 0, format, measure);
  va_end(measure);
  if (length > 0) {
    std::string text(static_cast<std::size_t>(length) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), format, arguments);
    text.pop_back();
    console_write(machine, text);
  }
  va_end(arguments);
}

void console_end_line(Machine& machine) {
  if (machine.console.line_open) console_write(machine, "\n");
}

void clear_text_screen(Machine& machine) {
  if (::isatty(machine.console.output)) console_write(machine, "\033[H\033[2J");
}

std::string console_text(const Machine& machine, std::string_view text) {
  return text_for_stream(machine.console.output, text, machine.diagnostics.utf8);
}

KeyWait wait_for_key(Machine& machine) {
  const DisplayKeyWait display_wait(machine.video);
  Presenter* const presenter = display_wait.presenter();
  const bool watch_display = presenter != nullptr && presenter->has_own_input();
  for (;;) {
    if (pending_interrupt() != 0) return KeyWait::interrupted;
    const int display_end = presenter != nullptr ? presenter->end_fd() : -1;
    pollfd watched[3] = {{machine.console.input, POLLIN, 0}, {interrupt_fd(), POLLIN, 0}, {display_end, POLLIN, 0}};
    const int ready = ::poll(watched, 3, watch_display ? window_poll_ms : -1);
    if (pending_interrupt() != 0) return KeyWait::interrupted;
    if (ready < 0 && errno != EINTR) return KeyWait::end_of_input;
    // The signal pipe readable with no signal recorded: someone wrote to it
    // through its name, and the poll would return at once for ever. (A signal
    // recorded after the check above is seen at the top of the loop.)
    if (ready > 0 && watched[1].revents != 0) drain_interrupt_fd();
    if (ready > 0 && watched[0].revents != 0) {
      if ((watched[0].revents & POLLNVAL) != 0) return KeyWait::end_of_input;
      // End of input answers the wait too, so scripted runs never block.
      if (const std::optional<KeyWait> key = read_key(machine.console.input, presenter)) return *key;
      continue;
    }
    // A display whose process has ended is asked too: that puts back what it
    // changed, and the wait goes on with the terminal alone.
    const bool display_ended = ready > 0 && watched[2].revents != 0;
    if ((watch_display || display_ended) && presenter->poll_key(0)) return KeyWait::key;
  }
}

SingleKeyMode::SingleKeyMode(int input) : input_(input) {
  if (!::isatty(input_) || ::tcgetattr(input_, &saved_) != 0) return;
  termios single_key = saved_;
  single_key.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  single_key.c_cc[VMIN] = 1;
  single_key.c_cc[VTIME] = 0;
  // TCSANOW keeps keys typed before the wait; they answer it as on DOS.
  active_ = ::tcsetattr(input_, TCSANOW, &single_key) == 0;
}

SingleKeyMode::~SingleKeyMode() {
  if (!active_) return;
  // TCSANOW, as TCSAFLUSH would wait for the output to drain, for ever on a
  // terminal nobody reads; the flush drops the rest of a multi-byte key so
  // it does not reach the shell.
  ::tcsetattr(input_, TCSANOW, &saved_);
  ::tcflush(input_, TCIFLUSH);
}

}  // namespace convolver
