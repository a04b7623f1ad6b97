#pragma once
// The 16 colours a terminal shows for SGR 30-37 and 90-97 are its own, and
// libchafa picks them from a fixed table of its own (grays 0, 64, 192 and
// 255): the picture is handed to it in the levels that make its picks and
// mixtures land on the grays the terminal has.

#include <array>
#include <cstdint>

namespace convolver {

// xterm's default 16 (grays 0, 127, 229, 255), which most terminal emulators
// follow, or the VGA text palette of the Linux console and its kin (grays 0,
// 85, 170, 255).
enum class TerminalPalette { xterm, vga };

// From TERM, which may be null.
TerminalPalette palette_for_term(const char* term);

// For each channel level the terminal should show, the level libchafa's
// table gives the same place between the grays around it.
using ChannelLevels = std::array<std::uint8_t, 256>;
ChannelLevels libchafa_levels(TerminalPalette palette);
// Each level as it is, for the colours libchafa's table has right.
ChannelLevels unchanged_levels();

}  // namespace convolver
