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

// Bit 7 of each byte that is a run code (192 or more), nothing else.
constexpr std::uint64_t run_code_bits(std::uint64_t word) { return word & (word << 1) & highs; }

// Bit 7 of the first zero byte, and perhaps of later bytes: enough to find
// the first one.
constexpr std::uint64_t zero_byte_bits(std::uint64_t word) { return (word - ones) & ~word & highs; }

// The index of the first byte whose bit 7 `bits` holds; `bits` is not 0.
constexpr std::size_t first_byte(std::uint64_t bits) { return static_cast<std::size_t>(std::countr_zero(bits)) / 8; }

// How many bytes at the start of `bytes` are below 192.
inline std::size_t bytes_before_run_code(std::span<const std::uint8_t> bytes) {
  std::size_t at = 0;
  for (; at + 8 <= bytes.size(); at += 8) {
    if (const std::uint64_t codes = run_code_bits(load64(bytes.data() + at)); codes != 0) return at + first_byte(codes);
  }
  while (at < bytes.size() && bytes[at] < 0xC0) ++at;
  return at;
}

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

// Bit i set for each of the 64 bytes from `bytes` that is a run code.
inline std::uint64_t run_code_mask(const std::uint8_t* bytes) {
#if defined(__SSE2__)
  const __m128i threshold = _mm_set1_epi8(static_cast<char>(0xC0));
  std::uint64_t mask = 0;
  for (int part = 0; part < 4; ++part) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 16 * part));
    const __m128i codes = _mm_cmpeq_epi8(_mm_max_epu8(v, threshold), v);
    mask |= static_cast<std::uint64_t>(static_cast<std::uint16_t>(_mm_movemask_epi8(codes))) << (16 * part);
  }
  return mask;
#else
  std::uint64_t mask = 0;
  for (int part = 0; part < 8; ++part) {
    // Gathers bit 7 of each byte into one byte, byte i to bit i.
    const std::uint64_t bits = run_code_bits(load64(bytes + 8 * part)) >> 7;
    mask |= ((bits * 0x0102040810204080) >> 56) << (8 * part);
  }
  return mask;
#endif
}

// The columns the codes among 64 bytes from `bytes` fill: one for each
// literal `literals` marks, the count for each run code `runs` marks.
inline std::uint64_t code_columns(const std::uint8_t* bytes, std::uint64_t literals, std::uint64_t runs) {
#if defined(__SSE2__)
  const __m128i bit_of_byte = _mm_set1_epi64x(static_cast<long long>(0x8040201008040201));
  const auto bytes_of = [&](std::uint64_t mask, int part) {
    const auto low = static_cast<std::uint8_t>(mask >> (16 * part));
    const auto high = static_cast<std::uint8_t>(mask >> (16 * part + 8));
    const __m128i spread = _mm_set_epi64x(static_cast<long long>(ones * high), static_cast<long long>(ones * low));
    return _mm_cmpeq_epi8(_mm_and_si128(spread, bit_of_byte), bit_of_byte);
  };
  __m128i sum = _mm_setzero_si128();
  for (int part = 0; part < 4; ++part) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 16 * part));
    const __m128i counts = _mm_and_si128(_mm_and_si128(v, _mm_set1_epi8(0x3F)), bytes_of(runs, part));
    const __m128i singles = _mm_and_si128(_mm_set1_epi8(1), bytes_of(literals, part));
    sum = _mm_add_epi64(sum, _mm_sad_epu8(_mm_or_si128(counts, singles), _mm_setzero_si128()));
  }
  return static_cast<std::uint64_t>(_mm_cvtsi128_si64(sum)) +
         static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(sum, sum)));
#else
  auto columns = static_cast<std::uint64_t>(std::popcount(literals));
  for (; runs != 0; runs &= runs - 1) columns += bytes[std::countr_zero(runs)] & 0x3F;
  return columns;
#endif
}

}  // namespace convolver::byte_scan
