#pragma once
// Lines for people on standard error, "floatmix: …", apart from the console
// text on standard output that scripts and exact-result checks read.

#include <unistd.h>

#include <functional>
#include <string>
#include <string_view>

namespace convolver {

// Where a run's lines on standard error come from and how they are written.
struct Diagnostics {
  // The run's standard error.
  int fd = STDERR_FILENO;
  // The program's name at the start of each line, in lower case ("floatmix").
  std::string name = "convolver";
  // The locale's character set is UTF-8: outside text quoted on a terminal
  // is escaped under it.
  bool utf8 = false;
  // Called with each line written, while set: a display that follows the
  // cursor through the text in its terminal needs to see these lines too.
  std::function<void(std::string_view line)> listener;
};

// Sets the name, in lower case.
void set_diagnostic_name(Diagnostics& diagnostics, std::string_view program);

// Writes "program: text" and a newline to the run's standard error.
void print_diagnostic(const Diagnostics& diagnostics, std::string_view text);

}  // namespace convolver
