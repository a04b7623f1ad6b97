// The short-weight pass's vector steps against the float arithmetic one
// value at a time: the portable steps on every machine, and SSE2's where the
// processor has it.

#include "convolve/float_lanes.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>
#include <vector>

#if !defined(CONVOLVER_X87_ARITHMETIC)
namespace convolver::float_lanes {
namespace {

// A sum finished as the float arithmetic finishes it: clamped to 0..255,
// 0.5 added in single precision, truncated, shifted.
std::uint8_t finished(float sum, int shift) {
  const float clamped = sum > 0.0f ? (sum < 255.0f ? sum : 255.0f) : 0.0f;
  const float rounded = clamped + 0.5f;
  return static_cast<std::uint8_t>(static_cast<int>(rounded) >> shift);
}

// Sums at the edges of the clamp and of the rounding, and random ones.
std::vector<float> sums() {
  std::vector<float> all = {0.0f,    -0.0f,  0.5f,  0.49999997f, 1.5f,  254.5f, 254.49998f, 255.0f,
                            255.49f, 256.0f, -1.0f, -0.5f,       1e30f, -1e30f, 1e-40f,     127.5f};
  std::mt19937 random(16);
  std::uniform_real_distribution<float> any(-300.0f, 600.0f);
  while (all.size() % 16 != 0 || all.size() < 4096) all.push_back(any(random));
  return all;
}

template <class Load, class Finish>
void check_steps(Load load_sixteen, Finish finish_sixteen) {
  std::array<std::uint8_t, 16> pixels{};
  std::array<float, 16> floats{};
  for (int start = 0; start < 256; start += 16) {
    for (int i = 0; i < 16; ++i) pixels[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(255 - start - i);
    load_sixteen(pixels.data(), floats.data());
    for (std::size_t i = 0; i < 16; ++i) EXPECT_EQ(floats[i], static_cast<float>(pixels[i])) << i;
  }
  const std::vector<float> all = sums();
  for (int shift = 0; shift <= 8; ++shift) {
    for (std::size_t at = 0; at < all.size(); at += 16) {
      std::array<FourFloats, 4> vectors{};
      for (std::size_t i = 0; i < 16; ++i) vectors[i / 4][static_cast<int>(i % 4)] = all[at + i];
      std::array<std::uint8_t, 16> values{};
      finish_sixteen(vectors.data(), shift, values.data());
      for (std::size_t i = 0; i < 16; ++i) {
        ASSERT_EQ(values[i], finished(all[at + i], shift)) << "sum " << all[at + i] << ", shift " << shift;
      }
    }
  }
}

TEST(FloatLanes, PortableStepsAsOneValueAtATime) { check_steps(portable::load_sixteen, portable::finish_sixteen); }

#if defined(__SSE2__)
TEST(FloatLanes, Sse2StepsAsOneValueAtATime) { check_steps(sse2::load_sixteen, sse2::finish_sixteen); }
#endif

}  // namespace
}  // namespace convolver::float_lanes
#endif
