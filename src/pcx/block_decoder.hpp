#pragma once
// The PCX reader's steps over 64 bytes of image data at a time: the pixels
// of the codes among them up to a run longer than byte_scan's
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

// Decodes 64-byte blocks of codes one after the other from `in`, which
// holds `size` bytes and starts with a code, into at most `room` pixels at
// `out`; no byte past those pixels changes. Each block takes its codes up
// to the first run it does not take (in the way `decoder`
// chooses), or as many as fit the room. It stops where fewer than 80 bytes
// are left (a block reads up to 16 past its 64), where the room is full,
// and where a block would take no code: its first code is such a run or
// does not fit, for the caller to decode on its own.
BlockStep decode_blocks(const std::uint8_t* in, std::size_t size, std::uint8_t* out, std::size_t room,
                        BlockDecoder decoder);

}  // namespace convolver
