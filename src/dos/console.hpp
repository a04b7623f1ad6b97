#pragma once
// The console: standard output written out at once, the text-screen clear,
// and the single unechoed key read.

#include <termios.h>
#include <unistd.h>

#include <string>
#include <string_view>

namespace convolver {

struct Machine;

// Where the console is, and what it keeps between writes.
struct Console {
  // The run's standard input and standard output.
  int input = STDIN_FILENO;
  int output = STDOUT_FILENO;
  // The last text written did not end its line.
  bool line_open = false;
};

// Writes `text` to the run's standard output at once.
void console_write(Machine& machine, std::string_view text);
// printf-style message; the format is always one of the program's own texts.
void console_printf(Machine& machine, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Ends an unfinished line with one newline, so that what follows starts at the
// left edge.
void console_end_line(Machine& machine);

// Clears the text screen and homes the cursor, when standard output is a terminal.
void clear_text_screen(Machine& machine);

// `text` as it is written to standard output: outside text (a name) is
// escaped there when it is a terminal, under the locale's character set.
std::string console_text(const Machine& machine, std::string_view text);

enum class KeyWait { key, end_of_input, interrupted };

// Shows the display as it is and waits for one key: from the terminal without
// echo, from the display's window, or one byte of redirected input (end of
// input returns at once).
KeyWait wait_for_key(Machine& machine);

// Puts a terminal on `input`, the run's standard input, into single-key,
// no-echo mode for as long as the object lives, and restores it on every path
// out.
class SingleKeyMode {
 public:
  explicit SingleKeyMode(int input);
  ~SingleKeyMode();
  SingleKeyMode(const SingleKeyMode&) = delete;
  SingleKeyMode& operator=(const SingleKeyMode&) = delete;

 private:
  int input_;
  termios saved_{};  // the terminal's mode before, which the end restores
  bool active_ = false;
};

}  // namespace convolver
