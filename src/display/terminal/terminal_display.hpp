#pragma once
// The terminal backend: the Screen drawn with libchafa at the cursor, in
// sixel or kitty graphics where the terminal has them and in block symbols
// elsewhere, in the colours the terminal takes (dithered between its own
// grays where it has 16 colours or none), scaled to fit the terminal
// with the picture's 4:3 shape. Each redraw repaints the cells that changed,
// the console's messages go below the picture, and the picture stays in the
// scrollback when the display stops.

#include <memory>
#include <string>

#include "display/display.hpp"

namespace convolver {

// Null when standard output is no terminal that can show the picture, with
// the reason in `message`; a backend that starts may leave a remark there.
std::unique_ptr<DisplayBackend> start_terminal_display(std::string& message);

}  // namespace convolver
