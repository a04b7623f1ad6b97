#pragma once
// The PCX row encoder. Each row is encoded on its own: runs never cross the
// end of a row, maximal runs are cut into pieces of at most 63 pixels from
// the left, and a lone pixel below 192 is written as itself; every other
// piece is a count byte (192 + n) and the value. That encoding is the only
// one the rules allow, so every encoder writes the same bytes.

#include <cstddef>
#include <cstdint>
#include <span>

namespace convolver {

inline constexpr std::size_t pcx_max_run = 63;

// The most bytes one encoded row of `pixels` can take: every pixel a pair.
constexpr std::size_t max_encoded_row_size(std::size_t pixels) { return 2 * pixels; }

// The ways a row is encoded: a run at a time from 64-pixel masks of the
// pixels where runs end, on any processor; and on x86 sixteen pixels a step
// in SSSE3's byte shuffles (with POPCNT), which leaves the runs longer than
// one piece and the row's last pixels to the first way.
enum class RowEncoder { runs, ssse3 };

bool runs_here(RowEncoder encoder);
RowEncoder fastest_row_encoder();

// Encodes `row` into `out`, which must hold max_encoded_row_size(row.size())
// bytes; returns the number of bytes written. The bytes of `out` behind them
// may have been written too.
std::size_t encode_pcx_row(std::span<const std::uint8_t> row, std::span<std::uint8_t> out,
                           RowEncoder encoder = fastest_row_encoder());

}  // namespace convolver
