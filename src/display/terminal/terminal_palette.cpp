/*
 * Picks a palette from the terminal's name and builds 256-entry tables that carry channel levels
 * from that palette's four grays to libchafa's, in a straight line between neighbours.
 */
#include "display/terminal/terminal_palette.hpp"

#include <string_view>

namespace convolver {
namespace {

// Black, dark gray (colour 8), light gray (colour 7) and white.
using Grays = std::array<int, 4>;
constexpr Grays xterm_grays = {0, 127, 229, 255};
constexpr Grays vga_grays = {0, 85, 170, 255};
constexpr Grays libchafa_grays = {0, 64, 192, 255};

}  // namespace

TerminalPalette palette_for_term(const char* term) {
  const std::string_view name = term != nullptr ? term : "";
  // The suffix is cut, so "linux-16color" matches as "linux"; a name without one stays whole.
  const std::string_view base = name.substr(0, name.find_first_of("-."));
  // The Linux and FreeBSD consoles, and DOS's ANSI.SYS, show the VGA's colours.
  if (base == "linux" || base == "cons25" || base == "pcansi" || base == "ansi") return TerminalPalette::vga;
  return TerminalPalette::xterm;
}

ChannelLevels libchafa_levels(TerminalPalette palette) {
  const Grays& shown = palette == TerminalPalette::vga ? vga_grays : xterm_grays;
  ChannelLevels levels{};
  // Levels only rise, so the segment never steps back, and both tables end at 255, which keeps
  // segment + 1 in range.
  std::size_t segment = 0;
  for (int level = 0; level < 256; ++level) {
    while (level > shown[segment + 1]) ++segment;
    const int from = shown[segment], to = shown[segment + 1];
    const int mapped_from = libchafa_grays[segment], mapped_to = libchafa_grays[segment + 1];
    // Adding half the divisor rounds to nearest: xterm level 200 lies between 127 and 229, giving
    // 64 + (73 * 128 + 51) / 102 = 156.
    levels[static_cast<std::size_t>(level)] = static_cast<std::uint8_t>(
        mapped_from + ((level - from) * (mapped_to - mapped_from) + (to - from) / 2) / (to - from));
  }
  return levels;
}

ChannelLevels unchanged_levels() {
  ChannelLevels levels{};
  for (std::size_t level = 0; level < levels.size(); ++level) levels[level] = static_cast<std::uint8_t>(level);
  return levels;
}

}  // namespace convolver
