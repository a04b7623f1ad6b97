#pragma once
// The terminal backend: the Screen drawn with libchafa at the cursor, in
// sixel or kitty graphics where the terminal has them and in 24-bit colour
// symbols elsewhere, scaled to fit the terminal with the picture's 4:3 shape.
// Each redraw repaints the same cells, the console's messages go below the
// picture, and the picture stays in the scrollback when the display stops.

#include <memory>

#include "display/display.hpp"

namespace convolver {

// Null when standard output is no terminal that can show the picture.
std::unique_ptr<DisplayBackend> start_terminal_display();

}  // namespace convolver
