#include "dos/console.hpp"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "dos/video.hpp"
#include "sys/interrupt.hpp"
#include "sys/write_all.hpp"

namespace convolver {
namespace {

bool line_open = false;
termios saved_terminal{};
// How often a key wait looks at a window backend's events.
constexpr int window_poll_ms = 15;

// Reads one byte of standard input once poll said it is ready.
KeyWait read_one_byte() {
  for (;;) {
    char byte = 0;
    const ssize_t got = ::read(STDIN_FILENO, &byte, 1);
    if (got == 1) return KeyWait::key;
    if (got < 0 && errno == EINTR) {
      if (pending_interrupt() != 0) return KeyWait::interrupted;
      continue;
    }
    return KeyWait::end_of_input;
  }
}

// ASCII only: the locale, which would decide the case otherwise, is never set.
bool same_ignoring_case(std::string_view text, std::string_view lower) {
  if (text.size() != lower.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i] >= 'A' && text[i] <= 'Z' ? static_cast<char>(text[i] - 'A' + 'a') : text[i];
    if (c != lower[i]) return false;
  }
  return true;
}

}  // namespace

void console_write(std::string_view text) {
  if (text.empty()) return;
  write_all(STDOUT_FILENO, text);
  line_open = text.back() != '\n';
  note_console_text(text);
}

void console_printf(const char* format, ...) {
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
    console_write(text);
  }
  va_end(arguments);
}

void console_end_line() {
  if (line_open) console_write("\n");
}

void clear_text_screen() {
  if (::isatty(STDOUT_FILENO)) console_write("\033[H\033[2J");
}

bool locale_is_utf8(const char* lc_all, const char* lc_ctype, const char* lang) {
  std::string_view name;
  for (const char* setting : {lc_all, lc_ctype, lang}) {
    if (setting != nullptr && *setting != '\0') {
      name = setting;
      break;
    }
  }
  std::string_view codeset = name;
  if (const std::size_t dot = name.find('.'); dot != std::string_view::npos) {
    codeset = name.substr(dot + 1);
    codeset = codeset.substr(0, codeset.find('@'));
  }
  return same_ignoring_case(codeset, "utf-8") || same_ignoring_case(codeset, "utf8");
}

bool console_uses_utf8() {
  static const bool utf8 = locale_is_utf8(std::getenv("LC_ALL"), std::getenv("LC_CTYPE"), std::getenv("LANG"));
  return utf8;
}

KeyWait wait_for_key() {
  refresh_display();
  const bool watch_display = display_has_own_input();
  for (;;) {
    if (pending_interrupt() != 0) return KeyWait::interrupted;
    pollfd watched[2] = {{STDIN_FILENO, POLLIN, 0}, {interrupt_fd(), POLLIN, 0}};
    const int ready = ::poll(watched, 2, watch_display ? window_poll_ms : -1);
    if (pending_interrupt() != 0) return KeyWait::interrupted;
    if (ready < 0 && errno != EINTR) return KeyWait::end_of_input;
    if (ready > 0 && watched[0].revents != 0) {
      if ((watched[0].revents & POLLNVAL) != 0) return KeyWait::end_of_input;
      // End of input answers the wait too, so scripted runs never block.
      return read_one_byte();
    }
    if (watch_display && poll_display_key(0)) return KeyWait::key;
  }
}

SingleKeyMode::SingleKeyMode() {
  if (!::isatty(STDIN_FILENO) || ::tcgetattr(STDIN_FILENO, &saved_terminal) != 0) return;
  termios single_key = saved_terminal;
  single_key.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  single_key.c_cc[VMIN] = 1;
  single_key.c_cc[VTIME] = 0;
  // TCSANOW keeps keys typed before the wait; they answer it as on DOS.
  active_ = ::tcsetattr(STDIN_FILENO, TCSANOW, &single_key) == 0;
}

SingleKeyMode::~SingleKeyMode() {
  // TCSAFLUSH drops the rest of a multi-byte key so it does not reach the shell.
  if (active_) ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved_terminal);
}

}  // namespace convolver
