#pragma once
// The display with no screen of its own: the Screen exists only in memory.

#include <memory>

#include "display/display.hpp"

namespace convolver {

std::unique_ptr<DisplayBackend> start_offscreen_display();

}  // namespace convolver
