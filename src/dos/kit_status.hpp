#pragma once
// The kit's 16-bit status codes: 0 for success, negative for failures. The
// loading messages print them as signed decimal numbers.

#include <cstdint>

namespace convolver {

enum class KitStatus : std::int16_t {
  ok = 0,
  cannot_open = -1,         // found, but cannot be opened for reading (or created)
  bad_buffer_size = -2,     // a work buffer of 1..2047 bytes
  read_error = -3,          // a short header or trailer, or a failed read
  write_error = -4,         // a write, sync or rename of a saved file failed
  not_pcx = -5,             // the manufacturer byte is not 10
  unsupported_layout = -6,  // more than one plane, or not 8 bits per pixel; unknown display type
  wrong_mode = -7,          // the display is not in mode 13h; unknown kit mode
  no_palette = -9,          // the trailer marker is neither 10 nor 12
  wrong_version = -10,      // the version byte is not 5
  not_found = -14,          // no ordinary file of that name
  own_descriptor = -15,     // a save's destination is one of the program's own descriptors
};

constexpr int status_code(KitStatus status) { return static_cast<int>(status); }

}  // namespace convolver
