#include "sys/diagnostic.hpp"

#include "sys/ascii.hpp"
#include "sys/interrupt.hpp"
#include "sys/terminal_text.hpp"
#include "sys/write_all.hpp"

namespace convolver {

void set_diagnostic_name(Diagnostics& diagnostics, std::string_view program) {
  diagnostics.name.assign(program);
  for (char& c : diagnostics.name) c = lower_ascii(c);
}

void print_diagnostic(const Diagnostics& diagnostics, std::string_view text) {
  // One write, so that the line is never split by another writer's output.
  std::string line = diagnostics.name;
  line += ": ";
  // It may quote outside text (names, settings).
  line += text_for_stream(diagnostics.fd, text, diagnostics.utf8);
  line += '\n';
  // A terminal nobody reads holds the line until a signal ends the run.
  write_all(diagnostics.fd, line, interrupt_fd());
  if (diagnostics.listener) diagnostics.listener(line);
}

}  // namespace convolver
