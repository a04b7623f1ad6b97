#include "pcx/block_decoder.hpp"

#include <array>
#include <bit>
#include <cassert>
#include <cstring>

#include "pcx/byte_scan.hpp"
#include "pcx/kept_bytes.hpp"
#include "pcx/pcx_header.hpp"
#include "sys/processor.hpp"

namespace convolver {
namespace {

// What a code byte stands for, looked up rather than branched on, which the
// processor could not foresee: the pixels it fills, and where its pixel's
// value is (1: in the byte behind, a run code's value).
constexpr auto code_table(bool pixels) {
  std::array<std::uint8_t, 256> table{};
  for (int code = 0; code < 256; ++code) {
    const bool run = code >= 0xC0;
    table[static_cast<std::size_t>(code)] =
        static_cast<std::uint8_t>(pixels ? (run ? code & pcx_run_count_bits : 1) : run);
  }
  return table;
}
constexpr std::array<std::uint8_t, 256> code_pixels = code_table(true);
constexpr std::array<std::uint8_t, 256> value_offsets = code_table(false);

// A block's pixels where the shown part of the line may not hold them: at
// most 32 runs of short_run_limit, and what a copy or a store writes past
// them.
using Scratch = std::array<std::uint8_t, 32 * byte_scan::short_run_limit + 16>;

// A block's step reads up to 16 bytes past its 64.
constexpr std::size_t block_reach = 64 + 16;

// Of the codes among the first `decoded.taken` bytes from `in`, decoded into
// `scratch` as `decoded.pixels` pixels, those that fit `room`, up to the
// first that would not, copied to `out`. `values` marks the runs' values.
BlockStep put_fitting(const std::uint8_t* in, std::uint64_t values, BlockStep decoded, const Scratch& scratch,
                      std::uint8_t* out, std::size_t room) {
  if (decoded.pixels > room) {
    const std::uint64_t places = ~values & byte_scan::low_bits(decoded.taken);
    decoded = {0, 0};
    for (std::uint64_t left = places; left != 0; left &= left - 1) {
      const std::size_t at = byte_scan::first_bit(left);
      const std::uint8_t code = in[at];
      if (decoded.pixels + code_pixels[code] > room) break;
      decoded.pixels += code_pixels[code];
      decoded.taken = at + 1 + value_offsets[code];
    }
  }
  std::memcpy(out, scratch.data(), decoded.pixels);
  return decoded;
}

// Two common kinds of picture data at a copy's cost: literals alone, and
// pairs of one pixel alone. Taken 0 for any other block.
inline BlockStep copied_block(const std::uint8_t* in, const byte_scan::RunCodes& codes, std::uint8_t* out,
                              std::size_t room) {
  if (codes.runs == 0 && room >= 64) {
    std::memcpy(out, in, 64);
    return {64, 64};
  }
  if (codes.single_runs == 0x5555555555555555 && room >= 32) {
    byte_scan::copy_odd_bytes(in, out);
    return {64, 32};
  }
  return {0, 0};
}

// The bytes of the codes before the first of `codes.long_runs`, a run
// code's value among them.
inline std::size_t short_codes_length(const byte_scan::RunCodes& codes) {
  std::size_t length = codes.long_runs != 0 ? byte_scan::first_bit(codes.long_runs) : 64;
  if (length > 0 && (codes.runs >> (length - 1) & 1) != 0) --length;
  return length;
}

// With no branch on the codes: the masks say which bytes are run codes and
// which their values, so the literals between two runs are copied as they
// stand and each run stored as short_run_limit copies of its value, of
// which its count are kept.
inline BlockStep block_by_runs(const std::uint8_t* in, std::uint8_t* out, std::size_t room) {
  const byte_scan::RunCodes codes = byte_scan::run_codes(in);
  const BlockStep copied = copied_block(in, codes, out, room);
  if (copied.taken > 0) return copied;
  const std::size_t length = short_codes_length(codes);
  if (length == 0) return {0, 0};
  Scratch scratch;
  std::size_t pixels = 0;
  std::size_t from = 0;
  for (std::uint64_t left = codes.runs & byte_scan::low_bits(length); left != 0; left &= left - 1) {
    const std::size_t at = byte_scan::first_bit(left);
    byte_scan::copy_in_sixteens(scratch.data() + pixels, in + from, at - from);
    pixels += at - from;
    byte_scan::store64(scratch.data() + pixels, byte_scan::ones * in[at + 1]);
    pixels += in[at] & pcx_run_count_bits;
    from = at + 2;
  }
  byte_scan::copy_in_sixteens(scratch.data() + pixels, in + from, length - from);
  pixels += length - from;
  return put_fitting(in, codes.values, {length, pixels}, scratch, out, room);
}

#if defined(__x86_64__) || defined(__i386__)
using kept_bytes::load16;
using kept_bytes::put_kept;

// The top bits of the 16 bytes of `bytes`, as those of the bytes from
// 16 * part on among 64.
[[gnu::target("ssse3,popcnt"), gnu::always_inline]] inline std::uint64_t bits_of(__m128i bytes, int part) {
  return std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(bytes))} << (16 * part);
}

// All ones in each of 16 bytes whose bit of `bits` (bit i for byte i) is set.
[[gnu::target("ssse3,popcnt"), gnu::always_inline]] inline __m128i spread_bits(unsigned bits) {
  const __m128i bit_of_byte = _mm_set1_epi64x(static_cast<long long>(0x8040201008040201));
  const __m128i low_then_high = _mm_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1);
  const __m128i spread = _mm_shuffle_epi8(_mm_cvtsi32_si128(static_cast<int>(bits)), low_then_high);
  return _mm_cmpeq_epi8(_mm_and_si128(spread, bit_of_byte), bit_of_byte);
}

// The room from which fitting_codes's sums, in bytes that saturate at 255,
// no longer tell the room from more.
constexpr std::size_t fitting_room = 255;

// Of a block's codes whose pixels exceed `room` (below fitting_room), those
// that fit, up to the first that would not: the pixels of each byte (one
// for a byte that `keep` marks, and `beyond_two`) summed from the block's
// start, and compared with the room. `values` marks the runs' values.
[[gnu::target("ssse3,popcnt"), gnu::always_inline]] inline BlockStep fitting_codes(const __m128i (&beyond_two)[4],
                                                                                   std::uint64_t keep,
                                                                                   std::uint64_t values,
                                                                                   std::size_t room) {
  const __m128i room_bytes = _mm_set1_epi8(static_cast<char>(room));
  const __m128i last_byte = _mm_set1_epi8(15);
  alignas(16) std::array<std::uint8_t, 64> sums;
  __m128i carried = _mm_setzero_si128();
  std::uint64_t within = 0;
#pragma GCC unroll 4
  for (int part = 0; part < 4; ++part) {
    // A kept byte's all ones are -1.
    __m128i sum = _mm_sub_epi8(beyond_two[part], spread_bits(static_cast<unsigned>(keep >> (16 * part)) & 0xFFFF));
    sum = _mm_add_epi8(sum, _mm_slli_si128(sum, 1));
    sum = _mm_add_epi8(sum, _mm_slli_si128(sum, 2));
    sum = _mm_add_epi8(sum, _mm_slli_si128(sum, 4));
    sum = _mm_add_epi8(sum, _mm_slli_si128(sum, 8));
    sum = _mm_adds_epu8(sum, carried);
    carried = _mm_shuffle_epi8(sum, last_byte);
    _mm_store_si128(reinterpret_cast<__m128i*>(sums.data() + 16 * part), sum);
    within |= bits_of(_mm_cmpeq_epi8(_mm_min_epu8(sum, room_bytes), sum), part);
  }
  // The sums grow: the bytes up to the first past the room, less a run
  // code whose value that is.
  std::size_t taken = static_cast<unsigned>(std::countr_zero(~within));
  if ((values >> taken & 1) != 0) --taken;
  return {taken, taken > 0 ? sums[taken - 1] : std::size_t{0}};
}

// A literal stands for one pixel, and so does a run's value; a run's code
// for none (a run of one) or the rest of its count. So where every run is of
// one or two pixels, the pixels are the block's bytes less the codes of runs
// of one, with each other run's code replaced by its value: packed at the
// front 8 bytes at a time. A run of three up to short_run_limit also puts the pixels beyond its
// second between its code's and its value's, in one 8-byte store. Straight
// to the line where it holds all the stores, else through the scratch row.
[[gnu::target("ssse3,popcnt")]] BlockStep block_in_shuffles(const std::uint8_t* in, std::uint8_t* out,
                                                            std::size_t room) {
  // The run codes, and of them those not taken here (empty, or more than
  // short_run_limit pixels), those of one pixel and those of three or more.
  const __m128i run_code = _mm_set1_epi8(static_cast<char>(0xC0));
  const __m128i long_run = _mm_set1_epi8(static_cast<char>(0xC0 + byte_scan::short_run_limit + 1));
  const __m128i single = _mm_set1_epi8(static_cast<char>(0xC1));
  const __m128i three_pixels = _mm_set1_epi8(static_cast<char>(0xC3));
  std::uint64_t high = 0;
  std::uint64_t left_out = 0;
  std::uint64_t singles = 0;
  std::uint64_t wide_codes = 0;
#pragma GCC unroll 4
  for (int part = 0; part < 4; ++part) {
    const __m128i here = load16(in + 16 * part);
    high |= bits_of(_mm_cmpeq_epi8(_mm_max_epu8(here, run_code), here), part);
    left_out |=
        bits_of(_mm_or_si128(_mm_cmpeq_epi8(_mm_max_epu8(here, long_run), here), _mm_cmpeq_epi8(here, run_code)), part);
    singles |= bits_of(_mm_cmpeq_epi8(here, single), part);
    wide_codes |= bits_of(_mm_cmpeq_epi8(_mm_max_epu8(here, three_pixels), here), part);
  }
  const byte_scan::RunCodes codes = byte_scan::run_codes_of(high, left_out, singles);
  const BlockStep copied = copied_block(in, codes, out, room);
  if (copied.taken > 0) return copied;
  const std::size_t length = short_codes_length(codes);
  if (length == 0) return {0, 0};
  const std::uint64_t taken = byte_scan::low_bits(length);
  const std::uint64_t keep = taken & ~codes.single_runs;
  const std::uint64_t repeated = codes.runs & keep;
  const std::uint64_t wide = repeated & wide_codes;
  // Each byte as its pixel, and the pixels beyond the second of each run
  // of three or more.
  __m128i shown[4];
  __m128i beyond_two[4];
  __m128i wide_pixels = _mm_setzero_si128();
#pragma GCC unroll 4
  for (int part = 0; part < 4; ++part) {
    const __m128i here = load16(in + 16 * part);
    const __m128i is_repeated = spread_bits(static_cast<unsigned>(repeated >> (16 * part)) & 0xFFFF);
    shown[part] =
        _mm_or_si128(_mm_and_si128(is_repeated, load16(in + 16 * part + 1)), _mm_andnot_si128(is_repeated, here));
    const __m128i is_wide = _mm_and_si128(is_repeated, _mm_cmpeq_epi8(_mm_max_epu8(here, three_pixels), here));
    beyond_two[part] = _mm_and_si128(is_wide, _mm_sub_epi8(here, _mm_set1_epi8(static_cast<char>(0xC2))));
    wide_pixels = _mm_add_epi64(wide_pixels, _mm_sad_epu8(beyond_two[part], _mm_setzero_si128()));
  }
  const std::size_t pixels = static_cast<unsigned>(std::popcount(keep)) +
                             static_cast<unsigned>(_mm_cvtsi128_si32(wide_pixels)) +
                             static_cast<unsigned>(_mm_cvtsi128_si32(_mm_unpackhi_epi64(wide_pixels, wide_pixels)));

  // Each store writes 8 bytes from the end of the pixels before it, so up
  // to 8 past the block's pixels: in the line, those are put back after.
  Scratch scratch;
  std::uint8_t* const start = pixels + 8 <= room ? out : scratch.data();
  const __m128i behind =
      start == out ? _mm_loadl_epi64(reinterpret_cast<const __m128i*>(out + pixels)) : _mm_setzero_si128();
  std::uint8_t* put = start;
#pragma GCC unroll 4
  for (int part = 0; part < 4; ++part) {
#pragma GCC unroll 2
    for (int quarter = 0; quarter < 2; ++quarter) {
      const auto first = static_cast<unsigned>(16 * part + 8 * quarter);
      const __m128i places_from = _mm_set1_epi8(static_cast<char>(8 * quarter));
      auto kept = static_cast<unsigned>(keep >> first) & 0xFF;
      auto wide_here = static_cast<unsigned>(wide >> first) & 0xFF;
      // One branch for the first, which the processor cannot foresee; a
      // second one in the same 8 bytes is rare.
      if (wide_here != 0) {
        do {
          const auto at = static_cast<unsigned>(std::countr_zero(wide_here));
          const unsigned up_to_code = kept & ((2u << at) - 1);
          put = put_kept(put, shown[part], up_to_code, places_from);
          _mm_storel_epi64(reinterpret_cast<__m128i*>(put), _mm_set1_epi8(static_cast<char>(in[first + at + 1])));
          put += (in[first + at] & pcx_run_count_bits) - 2u;
          kept &= ~up_to_code;
          wide_here &= wide_here - 1;
        } while (wide_here != 0);
      }
      put = put_kept(put, shown[part], kept, places_from);
    }
  }
  assert(static_cast<std::size_t>(put - start) == pixels);
  if (start == out) {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + pixels), behind);
    return {length, pixels};
  }
  if (pixels <= room || room >= fitting_room)
    return put_fitting(in, codes.values, {length, pixels}, scratch, out, room);
  const BlockStep fitting = fitting_codes(beyond_two, keep, codes.values, room);
  std::memcpy(out, scratch.data(), fitting.pixels);
  return fitting;
}

#endif

inline BlockStep decode_block(const std::uint8_t* in, std::uint8_t* out, std::size_t room,
                              [[maybe_unused]] BlockDecoder decoder) {
#if defined(__x86_64__) || defined(__i386__)
  if (decoder == BlockDecoder::ssse3) return block_in_shuffles(in, out, room);
#endif
  return block_by_runs(in, out, room);
}

}  // namespace

bool runs_here(BlockDecoder decoder) {
  switch (decoder) {
    case BlockDecoder::runs:
      return true;
    case BlockDecoder::ssse3:
      return processor_has(VectorExtension::ssse3_popcnt);
  }
  return false;
}

BlockDecoder fastest_block_decoder() {
  // Checked once: the answer cannot change while the process runs.
  static const BlockDecoder fastest = runs_here(BlockDecoder::ssse3) ? BlockDecoder::ssse3 : BlockDecoder::runs;
  return fastest;
}

BlockStep decode_blocks(const std::uint8_t* in, std::size_t size, std::uint8_t* out, std::size_t room,
                        BlockDecoder decoder) {
  assert(runs_here(decoder));
  BlockStep done{0, 0};
  while (size - done.taken >= block_reach && done.pixels < room) {
    const BlockStep block = decode_block(in + done.taken, out + done.pixels, room - done.pixels, decoder);
    if (block.taken == 0) break;
    done.taken += block.taken;
    done.pixels += block.pixels;
  }
  return done;
}

}  // namespace convolver
