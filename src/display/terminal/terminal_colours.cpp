#include "display/terminal/terminal_colours.hpp"

#include <array>
#include <string_view>

#include "sys/ascii.hpp"

namespace convolver {
namespace {

// Terminal names, up to the first '-' or '.', known to take at least the 16 colours
// of SGR 30-37, 40-47, 90-97 and 100-107.
constexpr std::array<std::string_view, 30> colour_terminals = {
    "ansi",   "alacritty", "aterm", "contour", "cons25", "cygwin",     "Eterm", "eterm", "foot",   "ghostty",
    "gnome",  "interix",   "iterm", "iterm2",  "kitty",  "konsole",    "kterm", "linux", "mintty", "mlterm",
    "pcansi", "putty",     "rxvt",  "screen",  "st",     "terminator", "tmux",  "urxvt", "vte",    "xterm"};

bool is_dec_vt(std::string_view base) {
  return base.size() > 2 && base.substr(0, 2) == "vt" && is_digits(base.substr(2));
}

// The DEC VT terminals up to the VT420 and the monochrome terminfo variants
// show no colour.
bool is_monochrome(std::string_view term, std::string_view base) {
  return is_dec_vt(base) || term.ends_with("-mono") || term.ends_with("-m");
}

std::string_view base_of(std::string_view term) { return term.substr(0, term.find_first_of("-.")); }

bool is_colour_terminal(std::string_view base) {
  for (const std::string_view known : colour_terminals) {
    if (base == known) return true;
  }
  return false;
}

// The VT52 came before the ANSI sequences; the VT100 brought SGR 7.
bool takes_reverse_video(std::string_view term) {
  const std::string_view base = base_of(term);
  if (is_dec_vt(base)) return base.size() >= 5;  // vt100 and on, not vt52
  return is_colour_terminal(base) || term.find("color") != std::string_view::npos;
}

TerminalColours guess(std::string_view colorterm, std::string_view term) {
  if (colorterm == "truecolor" || colorterm == "24bit" || term.ends_with("-direct")) return TerminalColours::direct;
  if (term.find("256color") != std::string_view::npos) return TerminalColours::indexed_256;
  // xterm-color, xterm-16color, rxvt-88color, sun-color: named for their colours.
  if (term.find("color") != std::string_view::npos) return TerminalColours::indexed_16;
  const std::string_view base = base_of(term);
  if (is_monochrome(term, base)) return TerminalColours::none;
  if (is_colour_terminal(base)) return TerminalColours::indexed_16;
  // A terminal not known to have colours (the serial terminals of old: wy50,
  // adm3a, hp, tvi): symbols only, which every terminal shows right.
  return TerminalColours::none;
}

}  // namespace

ColourChoice choose_terminal_colours(const char* setting, const char* colorterm, const char* term) {
  const std::string_view chosen = setting != nullptr ? setting : "";
  ColourChoice choice;
  if (chosen == "truecolor") {
    choice.colours = TerminalColours::direct;
  } else if (chosen == "256") {
    choice.colours = TerminalColours::indexed_256;
  } else if (chosen == "16") {
    choice.colours = TerminalColours::indexed_16;
  } else if (chosen == "none") {
    choice.colours = TerminalColours::none;
  } else {
    choice.colours = guess(colorterm != nullptr ? colorterm : "", term != nullptr ? term : "");
    if (!chosen.empty()) {
      choice.remark = "CONVOLVER_TERMINAL_COLORS=" + std::string(chosen) +
                      " is not truecolor, 256, 16 or none; the colours are guessed from TERM and COLORTERM";
    }
  }
  choice.reverse_video = takes_reverse_video(term != nullptr ? term : "");
  return choice;
}

}  // namespace convolver
