// The PCX reader's and writer's word-at-a-time scans against a plain reading
// of the same bytes one at a time: the portable scans on every machine, and
// SSE2's where the processor has it.

#include "pcx/byte_scan.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>
#include <vector>

namespace convolver::byte_scan {
namespace {

// 64 bytes to scan and what a scan may read beyond them.
using Block = std::array<std::uint8_t, 80>;

RunCodes run_codes_one_by_one(const Block& bytes) {
  RunCodes codes{};
  for (std::size_t i = 0; i < 64;) {
    if (bytes[i] < 0xC0) {
      ++i;
      continue;
    }
    const std::uint64_t bit = std::uint64_t{1} << i;
    codes.runs |= bit;
    if ((bytes[i] & 0x3F) > short_run_limit) codes.long_runs |= bit;
    if (bytes[i] == 0xC1) codes.single_runs |= bit;
    if (i + 1 < 64) codes.values |= bit << 1;
    i += 2;
  }
  return codes;
}

RowRuns row_runs_one_by_one(const Block& bytes) {
  RowRuns runs{};
  for (std::size_t i = 0; i < 64; ++i) {
    if (bytes[i] != bytes[i + 1]) runs.ends |= std::uint64_t{1} << i;
    if (bytes[i] >= 0xC0) runs.high |= std::uint64_t{1} << i;
  }
  return runs;
}

// The first byte a run's value when `value_first`; a run code last is
// counted, its value beyond.
CodeSpan code_span_one_by_one(const Block& bytes, bool value_first) {
  CodeSpan span{0, false};
  for (std::size_t i = value_first ? 1 : 0; i < 64;) {
    if (bytes[i] < 0xC0) {
      span.columns += 1;
      ++i;
      continue;
    }
    span.columns += bytes[i] & 0x3F;
    span.ends_in_run_code = i == 63;
    i += 2;
  }
  return span;
}

std::array<std::uint8_t, 32> odd_bytes_one_by_one(const Block& bytes) {
  std::array<std::uint8_t, 32> odd{};
  for (std::size_t i = 0; i < odd.size(); ++i) odd[i] = bytes[2 * i + 1];
  return odd;
}

// Blocks of every kind the scans must tell apart: runs back to back, a run
// code last, literals only, equal neighbours, random bytes of which a share
// are run codes, and a photo's mix.
std::vector<Block> blocks() {
  std::vector<Block> all;
  Block block{};
  for (const std::uint8_t fill : std::to_array<std::uint8_t>({0x00, 0x3F, 0xBF, 0xC0, 0xC1, 0xC9, 0xCA, 0xFF})) {
    block.fill(fill);
    all.push_back(block);
  }
  for (std::size_t i = 0; i < 64; ++i) block[i] = static_cast<std::uint8_t>(i % 2 == 0 ? 0xC5 : i);
  all.push_back(block);
  block[63] = 0xC7;
  all.push_back(block);
  std::mt19937 random(20);
  for (const int run_share : {0, 10, 50, 90, 100}) {
    std::uniform_int_distribution<int> percent(0, 99), code(0xC0, 0xFF), literal(0, 0xBF);
    for (int round = 0; round < 400; ++round) {
      for (std::uint8_t& byte : block) {
        byte = static_cast<std::uint8_t>(percent(random) < run_share ? code(random) : literal(random));
      }
      if (round % 4 == 0) block[static_cast<std::size_t>(random() % 64) + 1] = block[0];
      all.push_back(block);
    }
  }
  // A photo's: runs of one pixel (the values of 192 and more), now and then
  // a longer one or one of none.
  std::uniform_int_distribution<int> percent(0, 99), code(0xC0, 0xFF), byte(0, 0xFF);
  for (int round = 0; round < 400; ++round) {
    for (std::uint8_t& each : block) {
      const int roll = percent(random);
      each = static_cast<std::uint8_t>(roll < 35 ? 0xC1 : roll < 38 ? code(random) : byte(random));
    }
    all.push_back(block);
  }
  return all;
}

void expect_same(const RunCodes& a, const RunCodes& b, std::size_t case_index) {
  EXPECT_EQ(a.runs, b.runs) << "block " << case_index;
  EXPECT_EQ(a.values, b.values) << "block " << case_index;
  EXPECT_EQ(a.long_runs, b.long_runs) << "block " << case_index;
  EXPECT_EQ(a.single_runs, b.single_runs) << "block " << case_index;
}

// Each scan of one kind (the portable ones, or SSE2's) against the reading one byte at a time.
template <class Scans>
void check_scans() {
  const std::vector<Block> all = blocks();
  for (std::size_t i = 0; i < all.size(); ++i) {
    const Block& block = all[i];
    expect_same(Scans::run_codes(block.data()), run_codes_one_by_one(block), i);
    const RowRuns runs = Scans::row_runs(block.data()), expected_runs = row_runs_one_by_one(block);
    EXPECT_EQ(runs.ends, expected_runs.ends) << "block " << i;
    EXPECT_EQ(runs.high, expected_runs.high) << "block " << i;
    for (const bool value_first : {false, true}) {
      const CodeSpan span = Scans::code_span(block.data(), value_first),
                     expected_span = code_span_one_by_one(block, value_first);
      EXPECT_EQ(span.columns, expected_span.columns) << "block " << i << ", value first " << value_first;
      EXPECT_EQ(span.ends_in_run_code, expected_span.ends_in_run_code)
          << "block " << i << ", value first " << value_first;
    }
    std::array<std::uint8_t, 32> odd{};
    Scans::copy_odd_bytes(block.data(), odd.data());
    EXPECT_EQ(odd, odd_bytes_one_by_one(block)) << "block " << i;
  }
}

struct PortableScans {
  static RunCodes run_codes(const std::uint8_t* bytes) { return portable::run_codes(bytes); }
  static RowRuns row_runs(const std::uint8_t* bytes) { return portable::row_runs(bytes); }
  static CodeSpan code_span(const std::uint8_t* bytes, bool value_first) {
    return portable::code_span(bytes, value_first);
  }
  static void copy_odd_bytes(const std::uint8_t* bytes, std::uint8_t* out) { portable::copy_odd_bytes(bytes, out); }
};

TEST(ByteScan, PortableScansReadAsOneByteAtATime) { check_scans<PortableScans>(); }

#if defined(__SSE2__)
struct Sse2Scans {
  static RunCodes run_codes(const std::uint8_t* bytes) { return sse2::run_codes(bytes); }
  static RowRuns row_runs(const std::uint8_t* bytes) { return sse2::row_runs(bytes); }
  static CodeSpan code_span(const std::uint8_t* bytes, bool value_first) { return sse2::code_span(bytes, value_first); }
  static void copy_odd_bytes(const std::uint8_t* bytes, std::uint8_t* out) { sse2::copy_odd_bytes(bytes, out); }
};

TEST(ByteScan, Sse2ScansReadAsOneByteAtATime) { check_scans<Sse2Scans>(); }
#endif

}  // namespace
}  // namespace convolver::byte_scan
