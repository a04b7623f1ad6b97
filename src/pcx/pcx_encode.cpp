/*
 * Measures the run of equal pixels at x, writes it as one or two bytes, then moves x past it.
 */
#include "pcx/pcx_encode.hpp"

#include <cassert>

namespace convolver {

std::size_t encode_pcx_row(std::span<const std::uint8_t> row, std::span<std::uint8_t> out) {
  assert(out.size() >= max_encoded_row_size(row.size()));
  std::size_t written = 0;
  std::size_t x = 0;
  while (x < row.size()) {
    const std::uint8_t value = row[x];
    std::size_t run = 1;
    while (x + run < row.size() && run < pcx_max_run && row[x + run] == value) ++run;
    // A lone 200 becomes 0xC1, 200, as a bare 200 would read as a run code.
    if (run == 1 && value < 0xC0) {
      out[written++] = value;
    } else {
      out[written++] = static_cast<std::uint8_t>(0xC0 + run);
      out[written++] = value;
    }
    x += run;
  }
  return written;
}

}  // namespace convolver
