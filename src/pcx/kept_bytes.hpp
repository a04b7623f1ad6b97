#pragma once
// What the row encoder's and the block decoder's SSSE3 ways share: bytes
// packed at the front in SSSE3's byte shuffle, 8 at a time (a table of the
// shuffles that keep the bytes an 8-bit mask marks, in order, and the store
// of one), and the load of 16 bytes from anywhere. x86 only.

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

#include <array>
#include <bit>
#include <cstdint>

namespace convolver::kept_bytes {

// For each mask of 8 bytes, the places of the bytes it keeps, in order: the
// shuffle that packs them at the front. One page at most.
alignas(2048) inline constexpr auto kept_places = [] {
  std::array<std::array<std::uint8_t, 8>, 256> places{};
  for (unsigned mask = 0; mask < places.size(); ++mask) {
    unsigned kept = 0;
    for (std::uint8_t place = 0; place < 8; ++place) {
      if ((mask >> place & 1) != 0) places[mask][kept++] = place;
    }
  }
  return places;
}();

// Sixteen bytes from anywhere.
[[gnu::target("ssse3,popcnt"), gnu::always_inline]] inline __m128i load16(const std::uint8_t* bytes) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
}

// Stores 8 bytes at `out`, first the ones of the quarter of `bytes` (the
// first or second 8 bytes) that `keep` marks; returns the end of those.
[[gnu::target("ssse3,popcnt"), gnu::always_inline]] inline std::uint8_t* put_kept(std::uint8_t* out, __m128i bytes,
                                                                                  unsigned keep, __m128i quarter) {
  const __m128i places = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(kept_places[keep].data()));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_shuffle_epi8(bytes, _mm_add_epi8(places, quarter)));
  return out + std::popcount(keep);
}

}  // namespace convolver::kept_bytes
#endif
