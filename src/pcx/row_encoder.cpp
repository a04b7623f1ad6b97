#include "pcx/row_encoder.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <cstring>

#include "pcx/byte_scan.hpp"
#include "pcx/kept_bytes.hpp"
#include "sys/processor.hpp"

namespace convolver {
namespace {

std::size_t encode_by_runs(std::span<const std::uint8_t> row, std::span<std::uint8_t> out) {
  assert(out.size() >= max_encoded_row_size(row.size()));
  // From masks of the pixels where a run ends (the next pixel differs, or
  // the row ends) and of those of 192 or more, 64 pixels at a time. Runs of
  // one pixel below 192 stand for themselves: they are copied as they stand
  // between the other runs. Each of those is written without a branch on
  // its length or value, which the processor could not foresee: the count
  // byte is stored, and the value over it or behind it.
  std::uint8_t* written = out.data();
  std::uint8_t* const out_end = out.data() + out.size();
  // The pixels from literals_from up to run_start are runs of one below 192, not yet written.
  std::size_t literals_from = 0;
  std::size_t run_start = 0;
  const auto copy_literals = [&](std::size_t end) {
    const std::size_t count = end - literals_from;
    if (count <= 16 && literals_from + 16 <= row.size() && out_end - written >= 16) {
      std::memcpy(written, row.data() + literals_from, 16);
    } else {
      std::copy_n(row.data() + literals_from, count, written);
    }
    written += count;
  };
  for (std::size_t block = 0; block < row.size(); block += 64) {
    byte_scan::RowRuns runs;
    if (block + 65 <= row.size()) {
      runs = byte_scan::row_runs(row.data() + block);
    } else {
      // The row's last pixels, with a pixel behind them that differs.
      std::array<std::uint8_t, 65> last{};
      const std::size_t pixels = row.size() - block;
      std::copy(row.begin() + static_cast<std::ptrdiff_t>(block), row.end(), last.begin());
      last[pixels] = static_cast<std::uint8_t>(~row.back());
      runs = byte_scan::row_runs(last.data());
      runs.ends &= byte_scan::low_bits(pixels);
    }
    const std::uint64_t starts = runs.ends << 1 | (run_start == block ? 1 : 0);
    const std::uint64_t literals = runs.ends & starts & ~runs.high;
    for (std::uint64_t left = runs.ends & ~literals; left != 0; left &= left - 1) {
      const std::size_t end_bit = byte_scan::first_bit(left);
      const std::uint64_t ends_before = runs.ends & byte_scan::low_bits(end_bit);
      const std::size_t start =
          ends_before != 0 ? block + 64 - static_cast<unsigned>(std::countl_zero(ends_before)) : run_start;
      copy_literals(start);
      const std::size_t end = block + end_bit;
      const std::size_t value = row[end];
      std::size_t run = end + 1 - start;
      for (; run > pcx_max_run; run -= pcx_max_run) {
        *written++ = 0xC0 + pcx_max_run;
        *written++ = static_cast<std::uint8_t>(value);
      }
      // 1 for a run of two or more (run + 62 reaches 64) or a value of 192
      // or more (value + 64 reaches 256): bit 8 of either.
      const std::size_t pair = ((value + 64) | (run + 62) << 2) >> 8;
      written[0] = static_cast<std::uint8_t>(0xC0 + run);
      written[pair] = static_cast<std::uint8_t>(value);
      written += 1 + pair;
      literals_from = end + 1;
    }
    if (runs.ends != 0) run_start = block + 64 - static_cast<unsigned>(std::countl_zero(runs.ends));
  }
  copy_literals(run_start);
  return static_cast<std::size_t>(written - out.data());
}

#if defined(__x86_64__) || defined(__i386__)
using kept_bytes::load16;
using kept_bytes::put_kept;

// Where the run that holds row[from - 1] ends, from <= row.size().
[[gnu::target("ssse3,popcnt")]] std::size_t run_end(std::span<const std::uint8_t> row, std::size_t from) {
  const std::uint8_t value = row[from - 1];
  const __m128i values = _mm_set1_epi8(static_cast<char>(value));
  for (; from + 16 <= row.size(); from += 16) {
    const __m128i here = load16(row.data() + from);
    const auto differ = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(here, values))) ^ 0xFFFF;
    if (differ != 0) return from + static_cast<unsigned>(std::countr_zero(differ));
  }
  while (from < row.size() && row[from] == value) ++from;
  return from;
}

// Where a run starts, as a byte: 64 + its place in a step (0 for the step's
// first pixel), so that a run carried in from up to 63 pixels before the
// step is still above 0.
constexpr std::size_t carried_start = 64;

// The ends of runs among 16 pixels `here` (the pixels behind them `next`),
// the run carried into them starting at `run_start` (carried_start + its
// place): each end's count byte and value, or the value alone, stored from
// `out` on, packed in place by shuffles, leaving out the ends of the first
// `skipped` pixels. Up to 32 bytes are stored; returns the end of those
// written, or nullptr, having stored nothing, when a run among the pixels
// written is longer than one piece.
[[gnu::target("ssse3,popcnt"), gnu::always_inline]] inline std::uint8_t* put_step(std::uint8_t* out, __m128i here,
                                                                                  __m128i next, std::size_t run_start,
                                                                                  unsigned skipped) {
  // Where a run that starts behind each pixel starts: carried_start + 1 + its place.
  const __m128i start_after = _mm_setr_epi8(65, 66, 67, 68, 69, 70, 71, 72, 73, 74, 75, 76, 77, 78, 79, 80);
  const __m128i run_code = _mm_set1_epi8(static_cast<char>(0xC0));
  const __m128i same = _mm_cmpeq_epi8(here, next);
  // Where each pixel's run starts: behind the latest end before it, else
  // where the carried run starts. A maximum over the lanes before each.
  __m128i starts = _mm_slli_si128(_mm_andnot_si128(same, start_after), 1);
  starts = _mm_max_epu8(starts, _mm_slli_si128(starts, 1));
  starts = _mm_max_epu8(starts, _mm_slli_si128(starts, 2));
  starts = _mm_max_epu8(starts, _mm_slli_si128(starts, 4));
  starts = _mm_max_epu8(starts, _mm_slli_si128(starts, 8));
  starts = _mm_max_epu8(starts, _mm_set1_epi8(static_cast<char>(run_start)));
  // Each pixel's run so far, at most 64 + 16 (below 0 in a skipped pixel
  // before the carried run).
  const __m128i lengths = _mm_sub_epi8(start_after, starts);
  const auto too_long =
      static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpgt_epi8(lengths, _mm_set1_epi8(static_cast<char>(pcx_max_run)))));
  if (too_long >> skipped != 0) return nullptr;
  const __m128i high = _mm_cmpeq_epi8(_mm_max_epu8(here, run_code), here);
  const __m128i ends_pair = _mm_andnot_si128(same, _mm_or_si128(high, _mm_cmpgt_epi8(lengths, _mm_set1_epi8(1))));
  const __m128i ends_value = _mm_cmpeq_epi8(same, _mm_setzero_si128());
  // Each pixel's count byte and value side by side, and which of them are written.
  const __m128i counts = _mm_add_epi8(lengths, run_code);
  const __m128i first_codes = _mm_unpacklo_epi8(counts, here);
  const __m128i last_codes = _mm_unpackhi_epi8(counts, here);
  const std::uint32_t kept =
      (static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_unpacklo_epi8(ends_pair, ends_value))) |
       static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_unpackhi_epi8(ends_pair, ends_value))) << 16) >>
      (2 * skipped) << (2 * skipped);
  const __m128i first_quarter = _mm_setzero_si128();
  const __m128i second_quarter = _mm_set1_epi8(8);
  out = put_kept(out, first_codes, kept & 0xFF, first_quarter);
  out = put_kept(out, first_codes, kept >> 8 & 0xFF, second_quarter);
  out = put_kept(out, last_codes, kept >> 16 & 0xFF, first_quarter);
  return put_kept(out, last_codes, kept >> 24, second_quarter);
}

// Sixteen pixels a step, while the row has a pixel behind them, and the
// last 16 pixels as a step with a differing pixel put behind them, where the
// 32 bytes it stores fit in `out`. A run longer than one piece is left to
// encode_by_runs, and so are the last pixels of a row shorter than 16 or
// without the room.
[[gnu::target("ssse3,popcnt")]] std::size_t encode_in_steps(std::span<const std::uint8_t> row,
                                                            std::span<std::uint8_t> out) {
  std::uint8_t* written = out.data();
  const auto rest = [&] { return out.subspan(static_cast<std::size_t>(written - out.data())); };
  // Every run before the one from run_start is written, and step - run_start
  // is at most 63. The bytes written take at most two a pixel before `step`,
  // and 17 pixels are left, so the 32 bytes a step stores stay inside the
  // reserve.
  std::size_t run_start = 0;
  std::size_t step = 0;
  while (step + 17 <= row.size()) {
    const __m128i here = load16(row.data() + step);
    const __m128i next = load16(row.data() + step + 1);
    std::uint8_t* const step_end = put_step(written, here, next, run_start + carried_start - step, 0);
    if (step_end == nullptr) {
      const std::size_t end = run_end(row, step + 16);
      written += encode_by_runs(row.subspan(run_start, end - run_start), rest());
      run_start = step = end;
      continue;
    }
    written = step_end;
    const unsigned ends = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(here, next))) ^ 0xFFFF;
    if (ends != 0) run_start = step + static_cast<unsigned>(std::bit_width(ends));
    step += 16;
  }
  if (step < row.size() && row.size() >= 16 && out.data() + out.size() - written >= 32) {
    // The last 16 pixels, those before `step` written already; the pixel put
    // behind the last one differs from it.
    const std::size_t last = row.size() - 16;
    const __m128i here = load16(row.data() + last);
    const __m128i behind = _mm_xor_si128(_mm_srli_si128(here, 15), _mm_set1_epi8(-1));
    std::uint8_t* const step_end = put_step(written, here, _mm_alignr_epi8(behind, here, 1),
                                            run_start + carried_start - last, static_cast<unsigned>(step - last));
    if (step_end != nullptr) return static_cast<std::size_t>(step_end - out.data());
  }
  written += encode_by_runs(row.subspan(run_start), rest());
  return static_cast<std::size_t>(written - out.data());
}
#endif

}  // namespace

bool runs_here(RowEncoder encoder) {
  switch (encoder) {
    case RowEncoder::runs:
      return true;
    case RowEncoder::ssse3:
      return processor_has(VectorExtension::ssse3_popcnt);
  }
  return false;
}

RowEncoder fastest_row_encoder() {
  // Checked once: the answer cannot change while the process runs.
  static const RowEncoder fastest = runs_here(RowEncoder::ssse3) ? RowEncoder::ssse3 : RowEncoder::runs;
  return fastest;
}

std::size_t encode_pcx_row(std::span<const std::uint8_t> row, std::span<std::uint8_t> out,
                           [[maybe_unused]] RowEncoder encoder) {
  assert(out.size() >= max_encoded_row_size(row.size()));
  assert(runs_here(encoder));
#if defined(__x86_64__) || defined(__i386__)
  if (encoder == RowEncoder::ssse3) return encode_in_steps(row, out);
#endif
  return encode_by_runs(row, out);
}

}  // namespace convolver
