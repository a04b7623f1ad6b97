#pragma once
// Saving what the display shows.

#include <cstdint>

#include "dos/kit_status.hpp"

namespace convolver {

struct Machine;

// Saves the display and its colour table as a PCX file.
KitStatus save_picture(Machine& machine, const char* file_name, std::int16_t width, std::int16_t height);

}  // namespace convolver
