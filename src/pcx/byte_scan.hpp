#pragma once
// Word-at-a-time scans for the PCX reader and writer: where the next run
// code is, how far a run of equal bytes goes, how far a stretch of bytes that
// stand for themselves goes. Eight bytes at a time in portable code, sixteen
// with SSE2 for the 64-byte run-code masks of the reader's skip.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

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

inline void store64(std::uint8_t* bytes, std::uint64_t word) {
  if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
  std::memcpy(bytes, &word, sizeof word);
}

inline void store32(std::uint8_t* bytes, std::uint32_t word) {
  if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap32(word);
  std::memcpy(bytes, &word, sizeof word);
}

// Copies fewer than eight bytes without a call.
inline void copy_few(std::uint8_t* out, const std::uint8_t* in, std::size_t count) {
  if (count & 4) {
    std::memcpy(out, in, 4);
    out += 4;
    in += 4;
  }
  if (count & 2) {
    std::memcpy(out, in, 2);
    out += 2;
    in += 2;
  }
  if (count & 1) *out = *in;
}

// Bit 7 of each byte that is a run code (192 or more), nothing else.
constexpr std::uint64_t run_code_bits(std::uint64_t word) { return word & (word << 1) & highs; }

// Bit 7 of the first zero byte, and perhaps of later bytes: enough to find
// the first one.
constexpr std::uint64_t zero_byte_bits(std::uint64_t word) { return (word - ones) & ~word & highs; }

// The index of the first byte whose bit 7 `bits` holds; `bits` is not 0.
constexpr std::size_t first_byte(std::uint64_t bits) { return static_cast<std::size_t>(std::countr_zero(bits)) / 8; }

// How many bytes at the start of `bytes` equal `value`: a word at a time,
// and a run longer than a word 32 bytes at a time.
inline std::size_t bytes_equal_to(std::span<const std::uint8_t> bytes, std::uint8_t value) {
  const std::uint64_t pattern = ones * value;
  const auto differ = [&](std::size_t at) { return load64(bytes.data() + at) ^ pattern; };
  std::size_t at = 0;
  if (at + 8 <= bytes.size() && differ(0) == 0) {
    at = 8;
    while (at + 32 <= bytes.size() && (differ(at) | differ(at + 8) | differ(at + 16) | differ(at + 24)) == 0) at += 32;
  }
  for (; at + 8 <= bytes.size(); at += 8) {
    // The lowest set bit of the difference lies in the first byte that differs.
    if (const std::uint64_t bits = differ(at); bits != 0)
      return at + static_cast<std::size_t>(std::countr_zero(bits)) / 8;
  }
  while (at < bytes.size() && bytes[at] == value) ++at;
  return at;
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

// The codes among the 64 bytes from `bytes`, the first of them a code: how
// many columns they fill (one for a literal, the count for a run) and how
// many bytes they take: 64, or 63 when the last byte is a run code, whose
// value lies beyond.
struct CodeSpan {
  std::uint64_t columns;
  std::size_t length;
};

#if defined(__SSE2__)
inline CodeSpan code_span(const std::uint8_t* bytes) {
  const __m128i threshold = _mm_set1_epi8(static_cast<char>(0xC0));
  __m128i v[4];
  __m128i high[4];
  std::uint64_t high_bits = 0;
  for (int part = 0; part < 4; ++part) {
    v[part] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 16 * part));
    high[part] = _mm_cmpeq_epi8(_mm_max_epu8(v[part], threshold), v[part]);
    high_bits |= static_cast<std::uint64_t>(static_cast<std::uint16_t>(_mm_movemask_epi8(high[part]))) << (16 * part);
  }
  std::uint64_t codes = ~run_values(high_bits);
  std::size_t length = 64;
  if ((codes & high_bits) >> 63 != 0) {
    codes &= ~(std::uint64_t{1} << 63);
    length = 63;
  }
  // Each code's columns, a byte each, summed: the count of a run code, 1 for
  // a literal, 0 for a value.
  const __m128i bit_of_byte = _mm_set1_epi64x(static_cast<long long>(0x8040201008040201));
  const __m128i count_mask = _mm_set1_epi8(0x3F);
  const __m128i one = _mm_set1_epi8(1);
  __m128i sum = _mm_setzero_si128();
  for (int part = 0; part < 4; ++part) {
    __m128i spread = _mm_cvtsi32_si128(static_cast<int>((codes >> (16 * part)) & 0xFFFF));
    spread = _mm_unpacklo_epi8(spread, spread);
    spread = _mm_unpacklo_epi16(spread, spread);
    spread = _mm_unpacklo_epi32(spread, spread);
    const __m128i is_code = _mm_cmpeq_epi8(_mm_and_si128(spread, bit_of_byte), bit_of_byte);
    const __m128i columns =
        _mm_or_si128(_mm_and_si128(high[part], _mm_and_si128(v[part], count_mask)), _mm_andnot_si128(high[part], one));
    sum = _mm_add_epi64(sum, _mm_sad_epu8(_mm_and_si128(is_code, columns), _mm_setzero_si128()));
  }
  const auto total = static_cast<std::uint64_t>(_mm_cvtsi128_si64(sum)) +
                     static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(sum, sum)));
  return {total, length};
}
#else
inline CodeSpan code_span(const std::uint8_t* bytes) {
  std::uint64_t high_bits = 0;
  for (int part = 0; part < 8; ++part) {
    // Gathers bit 7 of each byte into one byte, byte i to bit i.
    const std::uint64_t bits = run_code_bits(load64(bytes + 8 * part)) >> 7;
    high_bits |= ((bits * 0x0102040810204080) >> 56) << (8 * part);
  }
  std::uint64_t codes = ~run_values(high_bits);
  std::size_t length = 64;
  if ((codes & high_bits) >> 63 != 0) {
    codes &= ~(std::uint64_t{1} << 63);
    length = 63;
  }
  auto columns = static_cast<std::uint64_t>(std::popcount(codes & ~high_bits));
  for (std::uint64_t runs = codes & high_bits; runs != 0; runs &= runs - 1) {
    columns += bytes[std::countr_zero(runs)] & 0x3F;
  }
  return {columns, length};
}
#endif

}  // namespace convolver::byte_scan
