#include <array>
#include <string>

#include "text/cp437.hpp"
#include "text/screens.hpp"

namespace convolver {
namespace {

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

}  // namespace

void show_closing_screen() {
  std::string screen;
  for (const auto& row : closing_rows) {
    screen += row.view();
    screen += '\n';
  }
  write_cp437(screen);
}

}  // namespace convolver
