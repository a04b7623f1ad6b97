#pragma once
// Which colours the terminal view uses for its symbols, from the environment:
// terminal databases oversell (libchafa's calls xterm-256color direct colour)
// and undersell (tmux and screen lack direct-colour entries, yet take them
// when the outer terminal does), so the conventions users set are trusted
// instead: COLORTERM for direct colour, TERM's name for the rest, and
// CONVOLVER_TERMINAL_COLORS over both.

#include <string>

namespace convolver {

enum class TerminalColours { direct, indexed_256, indexed_16, none };

struct ColourChoice {
  TerminalColours colours = TerminalColours::indexed_16;
  // Whether the terminal takes SGR 7, reverse video: the DEC VT100 and its
  // successors and every colour terminal do, the older serial terminals
  // not known here may not.
  bool reverse_video = false;
  // A line for standard error when the setting was not understood.
  std::string remark;
};

// `setting` is CONVOLVER_TERMINAL_COLORS, `colorterm` COLORTERM and `term`
// TERM; each may be null.
ColourChoice choose_terminal_colours(const char* setting, const char* colorterm, const char* term);

}  // namespace convolver
