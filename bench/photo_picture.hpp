#pragma once
// Pictures with a photograph's statistics, for timing the codec and whole
// runs on what users bring in: smooth shapes at every scale (value noise in
// octaves), the sensor's grain of a few levels on every pixel, and the
// grays spread over the whole range, bright ones (192 and above, a pair in
// the file each) included. Few pixels equal their neighbour, so most are a
// byte of their own. Nothing random: `seed` picks the picture.

#include <cstdint>

#include "picture/screen.hpp"

namespace convolver {

// The picture as the Screen's 320 x 200 pixels, with the gray ramp as its colours.
Screen make_photo_screen(std::uint32_t seed);

// That picture saved as a PCX file; false (with errno set) when it cannot be written.
bool write_photo_picture(std::uint32_t seed, const char* file_name);

}  // namespace convolver
