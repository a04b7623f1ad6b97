/*
 * Prints a fixed advertising screen on the machine's console. The picture is kept as rows of UTF-8
 * literals, which are joined at compile time into one block of code page 437 bytes with a newline
 * after each row. That block is the source of closing_screen, and show_closing_screen asks it for
 * the form that the machine's utf8 diagnostics flag selects, so a run only picks and writes text.
 */
#include <array>

#include "dos/console.hpp"
#include "dos/machine.hpp"
#include "text/cp437.hpp"
#include "text/screens.hpp"

namespace convolver {
namespace {

// Counts characters, not the bytes of the literals, and leaves out the newline: with it a row
// takes 80 bytes in closing_cp437, and 22 rows make 1760.
constexpr std::size_t row_width = 79;

// The advertisement of the Quiet Harbor BBS. The dial-up numbers are fictional
// (555-0100 to 555-0199), so no real line is advertised.
constexpr std::array<Cp437Line<row_width>, 22> closing_rows = {{
    {u8"    ─╥─ ╥ ╥ ╓──  ╓─╖ ╥ ╥ ─╥─ ╓── ─╥─  ╥ ╥ ╓─╖ ╓─╖ ╥─╖ ╓─╖ ╓─╖  ╥─╖ ╥─╖ ╓──     "},
    {u8"     ║  ╟─╢ ╟─   ║ ║ ║ ║  ║  ╟─   ║   ╟─╢ ╟─╢ ╟┬╜ ╟─╢ ║ ║ ╟┬╜  ╟─╢ ╟─╢ ╙─╖     "},
    {u8"     ╨  ╨ ╨ ╙──  ╙─╫ ╙─╜ ─╨─ ╙──  ╨   ╨ ╨ ╨ ╨ ╨╙─ ╨─╜ ╙─╜ ╨╙─  ╨─╜ ╨─╜ ──╜     "},
    {u8"  Call Our BBS and Choose from a Wide Selection of Files, Doors and Bulletins. "},
    {u8"   Call 24 Hours a day, 7 days a week.  Discover The Quiet Harbor BBS Today!   "},
    {u8"            ┌─────────────────────┐                                            "},
    {u8"            │ ┌─────────────────┐ │                                            "},
    {u8"            │ │SOFTWARE         │ │                   ▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒"},
    {u8"            │ │  RELAYNET       │ │                   ▒▒ ╔═════════════════╗ ▒▒"},
    {u8"            │ │    BULLETINS    │ │                   ▒▒ ║ HAYES   ▀ ▀ ▀ ▀ ║ ▒▒"},
    {u8"            │ │       PRIZES    │ │                   ▒▒▄║ 207-555-0142    ║ ▒▒"},
    {u8"            │ │          DOORS  │ │                 ▄▀▒▒ ╚══╦════════════╦═╝ ▒▒"},
    {u8"            │ │             ADS │ │                ▀▄ ▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒"},
    {u8"            │ └─────────────────┘ │               ▄▀  ▒▒ ╔═════════════════╗ ▒▒"},
    {u8"            └───▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄──┘              ▀▄   ▒▒ ║ U S R   ▀ ▀ ▀ ▀ ║ ▒▒"},
    {u8" ┌─────────────▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀▀─────────────┐ ▄▀    ▒▒▄║ 207-555-0168    ║ ▒▒"},
    {u8" │  ┌────┐ ┌───────────────────┐  ┌────────┐  │▀    ▄▀▒▒ ╚══╦═══════════╦══╝ ▒▒"},
    {u8" │  │ AT │ │ ° ▄ ▄  386/20MHZ  │  │ ─┬──── │  │ ▄ ▄▀  ▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒▒"},
    {u8" │  └────┘ └───────────────────┘  │────────│  │▀ ▀    ▒▒ ╔═════════════════╗ ▒▒"},
    {u8" │  ════════════════════════════  │. 1 GB  │  │▄      ▒▒ ║ GVC2400 ▀ ▀ ▀ ▀ ║ ▒▒"},
    {u8" │  ════════════════════════════  └────────┘  │ ▀▄▀▄▀▄▒▒▄║ 207-555-0193    ║ ▒▒"},
    {u8" └─────▄▄─────────────────────────────▄▄──────┘       ▒▒ ╚══╦═══════════╦══╝ ▒▒"},
}};

// The rows, each with its newline, as the console prints them.
constexpr std::size_t closing_size = closing_rows.size() * (row_width + 1);
// Row r starts at 80 * r, the newline filling the last of its 80 places. Since this runs in a
// constant expression, an index past closing_size would stop the build rather than overrun the
// array.
constexpr std::array<char, closing_size> closing_cp437 = [] {
  std::array<char, closing_size> screen{};
  std::size_t at = 0;
  for (const auto& row : closing_rows) {
    for (const std::uint8_t byte : row.bytes) screen[at++] = static_cast<char>(byte);
    screen[at++] = '\n';
  }
  return screen;
}();
// The second size is worked out from the finished bytes because the UTF-8 form is longer: a
// box-drawing character is one byte in code page 437 and three in UTF-8. As a template argument it
// must be a constant, so closing_cp437 has to stay constexpr. The length is passed along with the
// pointer, as the array has no terminating zero.
constexpr Cp437Text<closing_size, utf8_size({closing_cp437.data(), closing_size})> closing_screen(closing_cp437);

}  // namespace

void show_closing_screen(Machine& machine) { console_write(machine, closing_screen.in(machine.diagnostics.utf8)); }

}  // namespace convolver
