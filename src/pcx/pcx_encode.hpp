#pragma once
// Run-length encoding of one PCX row. Runs never cross the end of the row,
// pieces are at most 63 pixels, and a lone pixel below 192 is written as
// itself; everything else is a count byte (192 + n) and the value.

#include <cstddef>
#include <cstdint>
#include <span>

namespace convolver {

inline constexpr std::size_t pcx_max_run = 63;

// The most bytes one encoded row of `pixels` can take: every pixel a pair.
constexpr std::size_t max_encoded_row_size(std::size_t pixels) { return 2 * pixels; }

// Encodes `row` into `out`, which must hold max_encoded_row_size(row.size())
// bytes; returns the number of bytes written.
std::size_t encode_pcx_row(std::span<const std::uint8_t> row, std::span<std::uint8_t> out);

}  // namespace convolver
