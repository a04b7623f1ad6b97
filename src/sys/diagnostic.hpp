#pragma once
// Lines for people on standard error, "floatmix: …", apart from the console
// text on standard output that scripts and exact-result checks read.

#include <string_view>

namespace convolver {

// The program's name at the start of each line, in lower case ("floatmix").
void set_diagnostic_name(std::string_view program);

// Writes "program: text" and a newline to standard error.
void print_diagnostic(std::string_view text);

// Called with each line written, while set: a display that follows the
// cursor through the text in its terminal needs to see these lines too.
using DiagnosticListener = void(std::string_view line);
void set_diagnostic_listener(DiagnosticListener* listener);

}  // namespace convolver
