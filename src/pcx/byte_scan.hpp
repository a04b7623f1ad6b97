#pragma once
// Word-at-a-time scans for the PCX reader and writer: which of 64 bytes are
// run codes, how far a run of equal bytes goes, where the next pixel equal to
// its neighbour is. Eight bytes at a time in portable code, sixteen with SSE2
// for the reader's 64-byte run-code masks; the portable code is built
// everywhere, so that it is tested on every machine.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "pcx/pcx_header.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace convolver::byte_scan {

inline constexpr std::uint64_t ones = 0x0101010101010101;
inline constexpr std::uint64_t highs = 0x8080808080808080;

inline std::uint64_t load64(const std::uint8_t* bytes) {
  std::uint64_t word;
  std::memcpy(&word, bytes, sizeof word);
  if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
  return word;
}

inline void store64(std::uint8_t* bytes, std::uint64_t word) { std::memcpy(bytes, &word, sizeof word); }

// Gathers bit 7 of each byte into one byte, byte i to bit i.
constexpr std::uint64_t gather_bits(std::uint64_t bits) { return ((bits >> 7) * 0x0102040810204080) >> 56; }

// Bit 7 of each byte that is not 0, exactly: no carry crosses a byte.
constexpr std::uint64_t nonzero_bytes(std::uint64_t word) {
  constexpr std::uint64_t lows = ~highs;
  return (((word & lows) + lows) | word) & highs;
}

// Bit 7 of each byte that is a run code (192 or more), nothing else.
constexpr std::uint64_t run_code_bits(std::uint64_t word) { return word & (word << 1) & highs; }

// The index of the lowest set bit of `bits`, which is not 0.
constexpr std::size_t first_bit(std::uint64_t bits) {
  // Through unsigned, which widens without an instruction.
  return static_cast<unsigned>(std::countr_zero(bits));
}

// The lowest `count` bits set, count at most 64.
constexpr std::uint64_t low_bits(std::size_t count) {
  return count < 64 ? (std::uint64_t{1} << count) - 1 : ~std::uint64_t{0};
}

// Of 64 bytes whose first is a code and of which `runs` marks the bytes of
// 192 or more, the ones that are a run's value: a run code takes the byte
// behind it whatever that byte is, so in a stretch of bytes of 192 or more
// every second one is a value, counted from the stretch's first byte.
constexpr std::uint64_t run_values(std::uint64_t runs) {
  constexpr std::uint64_t even = 0x5555555555555555;
  const std::uint64_t follows_run = runs << 1;
  const std::uint64_t odd_starts = runs & ~even & ~follows_run;
  const std::uint64_t even_starts_carried = odd_starts + runs;
  return (even ^ (even_starts_carried << 1)) & follows_run;
}

// Of the 64 bytes from `bytes`, the first of them a code (bit i for byte
// i): the run codes, their values, the run codes of more than
// short_run_limit pixels, and those of one pixel.
inline constexpr int short_run_limit = 8;
struct RunCodes {
  std::uint64_t runs;
  std::uint64_t values;
  std::uint64_t long_runs;
  std::uint64_t single_runs;
};

constexpr RunCodes run_codes_of(std::uint64_t high, std::uint64_t long_counts, std::uint64_t singles) {
  const std::uint64_t values = run_values(high);
  const std::uint64_t runs = high & ~values;
  return {runs, values, runs & long_counts, runs & singles};
}

#if defined(__SSE2__)
namespace sse2 {
inline RunCodes run_codes(const std::uint8_t* bytes) {
  const __m128i run_code = _mm_set1_epi8(static_cast<char>(0xC0));
  const __m128i long_run = _mm_set1_epi8(static_cast<char>(0xC0 + short_run_limit + 1));
  const __m128i single = _mm_set1_epi8(static_cast<char>(0xC1));
  std::uint64_t high = 0;
  std::uint64_t long_counts = 0;
  std::uint64_t singles = 0;
#pragma GCC unroll 4
  for (int part = 0; part < 4; ++part) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 16 * part));
    const auto bits = [&](__m128i equal) {
      return std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(equal))} << (16 * part);
    };
    high |= bits(_mm_cmpeq_epi8(_mm_max_epu8(v, run_code), v));
    long_counts |= bits(_mm_cmpeq_epi8(_mm_max_epu8(v, long_run), v));
    singles |= bits(_mm_cmpeq_epi8(v, single));
  }
  return run_codes_of(high, long_counts, singles);
}
}  // namespace sse2
#endif
namespace portable {
inline RunCodes run_codes(const std::uint8_t* bytes) {
  constexpr std::uint64_t counts = ones * pcx_run_count_bits;
  // Bit 6 of a byte is set once its count and this exceed 63: no carry
  // crosses a byte.
  constexpr std::uint64_t past_limit = ones * (63 - short_run_limit);
  std::uint64_t high = 0;
  std::uint64_t long_counts = 0;
  std::uint64_t singles = 0;
#pragma GCC unroll 8
  for (int part = 0; part < 8; ++part) {
    const std::uint64_t word = load64(bytes + 8 * part);
    high |= gather_bits(run_code_bits(word)) << (8 * part);
    long_counts |= gather_bits((((word & counts) + past_limit) << 1) & highs) << (8 * part);
    singles |= gather_bits(~nonzero_bytes(word ^ (ones * 0xC1)) & highs) << (8 * part);
  }
  return run_codes_of(high, long_counts, singles);
}
}  // namespace portable

// Copies `count` bytes, at most 64, sixteen at a time: up to 15 bytes past
// them are read and written too.
inline void copy_in_sixteens(std::uint8_t* out, const std::uint8_t* in, std::size_t count) {
  std::memcpy(out, in, 16);
  for (std::size_t at = 16; at < count; at += 16) std::memcpy(out + at, in + at, 16);
}

// Copies the 32 bytes at odd places of the 64 from `bytes`: the values of
// 32 run codes of one pixel.
#if defined(__SSE2__)
namespace sse2 {
inline void copy_odd_bytes(const std::uint8_t* bytes, std::uint8_t* out) {
#pragma GCC unroll 2
  for (int half = 0; half < 2; ++half) {
    const auto load = [&](int part) {
      return _mm_srli_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 32 * half + 16 * part)), 8);
    };
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * half), _mm_packus_epi16(load(0), load(1)));
  }
}
}  // namespace sse2
#endif
namespace portable {
inline void copy_odd_bytes(const std::uint8_t* bytes, std::uint8_t* out) {
  for (int i = 0; i < 32; ++i) out[i] = bytes[2 * i + 1];
}
}  // namespace portable

// Of the 64 bytes from `bytes` (bit i for byte i): the ones that differ
// from the byte behind them, and the ones of 192 or more; 65 bytes are read.
struct RowRuns {
  std::uint64_t ends;
  std::uint64_t high;
};

#if defined(__SSE2__)
namespace sse2 {
inline RowRuns row_runs(const std::uint8_t* bytes) {
  const __m128i run_code = _mm_set1_epi8(static_cast<char>(0xC0));
  std::uint64_t equal = 0;
  std::uint64_t high = 0;
#pragma GCC unroll 4
  for (int part = 0; part < 4; ++part) {
    const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 16 * part));
    const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 16 * part + 1));
    const auto bits = [&](__m128i mask) {
      return std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(mask))} << (16 * part);
    };
    equal |= bits(_mm_cmpeq_epi8(here, next));
    high |= bits(_mm_cmpeq_epi8(_mm_max_epu8(here, run_code), here));
  }
  return {~equal, high};
}
}  // namespace sse2
#endif
namespace portable {
inline RowRuns row_runs(const std::uint8_t* bytes) {
  std::uint64_t differ = 0;
  std::uint64_t high = 0;
#pragma GCC unroll 8
  for (int part = 0; part < 8; ++part) {
    const std::uint64_t word = load64(bytes + 8 * part);
    differ |= gather_bits(nonzero_bytes(word ^ load64(bytes + 8 * part + 1))) << (8 * part);
    high |= gather_bits(run_code_bits(word)) << (8 * part);
  }
  return {differ, high};
}
}  // namespace portable

// The codes among the 64 bytes from `bytes`: how many columns they fill (one
// for a literal, the count for a run, the run's value nothing), and whether
// the last byte is a run code, whose value is the next block's first byte.
// `value_first` says the first byte is such a value, else it is a code. The
// blocks follow each other at fixed steps, so that a scan does not wait for
// one block's codes before it loads the next.
struct CodeSpan {
  std::uint64_t columns;
  bool ends_in_run_code;
};

// The run codes among the 64 bytes of which `high` marks those of 192 or
// more, the first byte a run's value when `value_first`.
constexpr std::uint64_t run_codes_after(std::uint64_t high, bool value_first) {
  // Both readings at once, and one kept: which one is not foreseeable.
  const std::uint64_t from_first = run_values(high);
  const std::uint64_t from_second = run_values(high >> 1) << 1 | 1;
  const std::uint64_t keep_second = std::uint64_t{0} - std::uint64_t{value_first};
  return high & ~((from_first & ~keep_second) | (from_second & keep_second));
}

// The number of bits set, in a few register steps: the C library's
// std::popcount is a call where the processor's instruction is not taken.
constexpr int bits_set(std::uint64_t bits) {
  bits -= (bits >> 1) & 0x5555555555555555;
  bits = (bits & 0x3333333333333333) + ((bits >> 2) & 0x3333333333333333);
  bits = (bits + (bits >> 4)) & 0x0F0F0F0F0F0F0F0F;
  return static_cast<int>((bits * ones) >> 56);
}

// The span of the 64 bytes from `bytes`, from the run codes among them and
// the mask of the bytes that are 0xC1. Every byte is a literal, a run code or
// a run's value, so the codes are the 64 bytes less the values; each counts
// one column at first, and only the runs of other than one pixel, which
// pictures seldom hold, are looked at one by one. A run of 0 pixels takes
// its column back: the sum wraps round and comes back to the count.
inline CodeSpan code_span_of(const std::uint8_t* bytes, std::uint64_t runs, std::uint64_t singles, bool value_first) {
  // The values: one after each run code, the one of a run code last beyond the 64.
  const int values = bits_set(runs) - static_cast<int>(runs >> 63) + int{value_first};
  auto columns = static_cast<std::uint64_t>(64 - values);
  for (std::uint64_t left = runs & ~singles; left != 0; left &= left - 1) {
    columns += (bytes[first_bit(left)] & std::uint64_t{pcx_run_count_bits}) - 1;
  }
  return {columns, (runs >> 63) != 0};
}

#if defined(__SSE2__)
namespace sse2 {
inline CodeSpan code_span(const std::uint8_t* bytes, bool value_first) {
  const __m128i run_code = _mm_set1_epi8(static_cast<char>(0xC0));
  const __m128i single = _mm_set1_epi8(static_cast<char>(0xC1));
  std::uint64_t high = 0;
  std::uint64_t singles = 0;
#pragma GCC unroll 4
  for (int part = 0; part < 4; ++part) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 16 * part));
    const auto bits = [&](__m128i mask) {
      return std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(mask))} << (16 * part);
    };
    high |= bits(_mm_cmpeq_epi8(_mm_max_epu8(v, run_code), v));
    singles |= bits(_mm_cmpeq_epi8(v, single));
  }
  return code_span_of(bytes, run_codes_after(high, value_first), singles, value_first);
}
}  // namespace sse2
#endif
namespace portable {
inline CodeSpan code_span(const std::uint8_t* bytes, bool value_first) {
  std::uint64_t high = 0;
  std::uint64_t singles = 0;
#pragma GCC unroll 8
  for (int part = 0; part < 8; ++part) {
    const std::uint64_t word = load64(bytes + 8 * part);
    high |= gather_bits(run_code_bits(word)) << (8 * part);
    singles |= gather_bits(~nonzero_bytes(word ^ (ones * 0xC1)) & highs) << (8 * part);
  }
  return code_span_of(bytes, run_codes_after(high, value_first), singles, value_first);
}
}  // namespace portable

// The scans the reader and writer use: SSE2's where the processor has it,
// else the portable ones. Every build compiles the portable ones, and the
// unit tests hold each against a byte-by-byte reading, and SSE2's against
// them.
#if defined(__SSE2__)
using sse2::code_span;
using sse2::copy_odd_bytes;
using sse2::row_runs;
using sse2::run_codes;
#else
using portable::code_span;
using portable::copy_odd_bytes;
using portable::row_runs;
using portable::run_codes;
#endif

}  // namespace convolver::byte_scan
