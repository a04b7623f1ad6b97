#pragma once
// The console: standard output written out at once, the text-screen clear,
// and the single unechoed key read.

#include <termios.h>

#include <string_view>

namespace convolver {

// Writes `text` to standard output at once.
void console_write(std::string_view text);
// printf-style message; the format is always one of the program's own texts.
void console_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Ends an unfinished line with one newline, so that what follows starts at the
// left edge.
void console_end_line();

// Clears the text screen and homes the cursor, when standard output is a terminal.
void clear_text_screen();

// True when the locale the environment names uses UTF-8 (locale_is_utf8),
// decided once.
bool console_uses_utf8();

enum class KeyWait { key, end_of_input, interrupted };

// Shows the display as it is and waits for one key: from the terminal without
// echo, from the display's window, or one byte of redirected input (end of
// input returns at once).
KeyWait wait_for_key();

// Puts a terminal on standard input into single-key, no-echo mode for as long
// as the object lives, and restores it on every path out.
class SingleKeyMode {
 public:
  SingleKeyMode();
  ~SingleKeyMode();
  SingleKeyMode(const SingleKeyMode&) = delete;
  SingleKeyMode& operator=(const SingleKeyMode&) = delete;

 private:
  termios saved_{};  // the terminal's mode before, which the end restores
  bool active_ = false;
};

}  // namespace convolver
