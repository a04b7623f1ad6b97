#pragma once
// The PCX reader's step over 64 bytes of image data: the pixels of the
// codes among them, up to the first run longer than byte_scan's
// short_run_limit, as many as the shown part of the line holds.

#include <cstddef>
#include <cstdint>

namespace convolver {

// The ways a block is decoded: run code by run code, on any processor; and
// on x86 in SSSE3's byte shuffles (with POPCNT), 8 bytes at a time, which
// packs the pixels of literals and runs of up to two at the front and puts
// longer short runs in between. Both give the same pixels from the same
// codes.
enum class BlockDecoder { runs, ssse3 };

bool runs_here(BlockDecoder decoder);
BlockDecoder fastest_block_decoder();

struct BlockStep {
  std::size_t taken;   // bytes of codes decoded, each run code with its value
  std::size_t pixels;  // pixels written
};

// Decodes the codes that begin among the 64 bytes from `in`, the first of
// them a code, 80 of them readable, into at most `room` pixels at `out`; no
// byte past those pixels changes. Taken 0: the first code is a long run or
// does not fit, for the caller to decode on its own.
BlockStep decode_block(const std::uint8_t* in, std::uint8_t* out, std::size_t room, BlockDecoder decoder);

}  // namespace convolver
