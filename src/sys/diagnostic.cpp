#include "sys/diagnostic.hpp"

#include <unistd.h>

#include <string>

#include "sys/ascii.hpp"
#include "sys/interrupt.hpp"
#include "sys/terminal_text.hpp"
#include "sys/write_all.hpp"

namespace convolver {
namespace {

DiagnosticListener* line_listener = nullptr;

std::string& program_name() {
  static std::string name = "convolver";
  return name;
}

}  // namespace

void set_diagnostic_name(std::string_view program) {
  std::string& name = program_name();
  name.assign(program);
  for (char& c : name) c = lower_ascii(c);
}

void print_diagnostic(std::string_view text) {
  // One write, so that the line is never split by another writer's output.
  std::string line = program_name();
  line += ": ";
  line += text_for_stream(STDERR_FILENO, text);  // it may quote outside text (names, settings)
  line += '\n';
  // A terminal nobody reads holds the line until a signal ends the run.
  write_all(STDERR_FILENO, line, interrupt_fd());
  if (line_listener != nullptr) line_listener(line);
}

void set_diagnostic_listener(DiagnosticListener* listener) { line_listener = listener; }

}  // namespace convolver
