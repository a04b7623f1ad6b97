#include "sys/diagnostic.hpp"

#include <unistd.h>

#include <string>

#include "sys/write_all.hpp"

namespace convolver {
namespace {

std::string& program_name() {
  static std::string name = "convolver";
  return name;
}

}  // namespace

void set_diagnostic_name(std::string_view program) {
  std::string& name = program_name();
  name.assign(program);
  for (char& c : name) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
}

void print_diagnostic(std::string_view text) {
  // One write, so that the line is never split by another writer's output.
  std::string line = program_name();
  line += ": ";
  line += text;
  line += '\n';
  write_all(STDERR_FILENO, line);
}

}  // namespace convolver
