#pragma once
// The two text screens: the usage screen of each program and the closing
// advertisement both programs print after a complete run.

#include <string_view>

namespace convolver {

struct Machine;

// The lines in which the two usage screens differ; the rest is shared.
struct UsageText {
  std::string_view title;             // line 1
  std::string_view version_lines[2];  // lines 6 and 7
  bool line7_padded;
  std::string_view timing_lines[4];  // lines 16 to 19
  std::string_view usage_line;       // line 23
};

extern const UsageText floatmix_usage;
extern const UsageText fixedmix_usage;

// Clears the text screen and writes the program's 23 usage lines.
void show_usage(Machine& machine, const UsageText& text);

// Writes the 22 rows of the closing advertisement.
void show_closing_screen(Machine& machine);

}  // namespace convolver
