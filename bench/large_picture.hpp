#pragma once
// A PCX file larger than the screen, for timing how a picture that must be
// cut is loaded: 8 bits, one plane, a gray-ramp palette, and detail that
// leaves few runs, so most pixels cost a byte of their own.

#include <cstdint>
#include <vector>

namespace convolver {

std::vector<std::uint8_t> make_large_picture(int width, int height);

// Writes that picture to `file_name`; false (with errno set) when it cannot.
bool write_large_picture(int width, int height, const char* file_name);

}  // namespace convolver
