#include "pcx/pcx_write.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <cstring>

#include "pcx/byte_scan.hpp"

namespace convolver {
namespace {

PcxHeader saved_header(PixelArea area) {
  PcxHeader header;
  header.manufacturer = pcx_manufacturer;
  header.version = pcx_version;
  header.encoding = pcx_rle_encoding;
  header.bits_per_pixel = 8;
  header.xmin = static_cast<std::uint16_t>(area.left);
  header.ymin = static_cast<std::uint16_t>(area.top);
  header.xmax = static_cast<std::uint16_t>(area.right);
  header.ymax = static_cast<std::uint16_t>(area.bottom);
  header.horizontal_resolution = screen_width;
  header.vertical_resolution = screen_height;
  header.planes = 1;
  header.bytes_per_line = static_cast<std::uint16_t>(area.right - area.left + 1);
  header.palette_interpretation = 1;
  return header;
}

void put_trailer(const Palette& colours, std::span<std::uint8_t, pcx_trailer_size> trailer) {
  trailer[0] = pcx_marker_8bit;
  for (std::size_t entry = 0; entry < colours.size(); ++entry) {
    trailer[1 + 3 * entry] = static_cast<std::uint8_t>(colours[entry].red << 2);
    trailer[2 + 3 * entry] = static_cast<std::uint8_t>(colours[entry].green << 2);
    trailer[3 + 3 * entry] = static_cast<std::uint8_t>(colours[entry].blue << 2);
  }
}

}  // namespace

std::size_t encode_pcx_row(std::span<const std::uint8_t> row, std::span<std::uint8_t> out) {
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

bool write_pcx(const Screen& screen, PixelArea area, std::span<std::uint8_t> buffer, ByteSink& sink) {
  assert(buffer.size() >= pcx_min_gather_buffer);
  const auto width = static_cast<std::size_t>(area.right - area.left + 1);
  const std::size_t row_reserve = max_encoded_row_size(width);

  const auto header = format_pcx_header(saved_header(area));
  std::copy(header.begin(), header.end(), buffer.begin());
  std::size_t used = header.size();
  for (int y = area.top; y <= area.bottom; ++y) {
    const auto row = std::span(screen.pixels).subspan(pixel_offset(area.left, y), width);
    used += encode_pcx_row(row, buffer.subspan(used));
    if (buffer.size() - used <= row_reserve && y < area.bottom) {
      if (!sink.write(buffer.first(used))) return false;
      used = 0;
    }
  }
  if (buffer.size() - used < pcx_trailer_size) {
    if (!sink.write(buffer.first(used))) return false;
    used = 0;
  }
  put_trailer(screen.colours, buffer.subspan(used).first<pcx_trailer_size>());
  return sink.write(buffer.first(used + pcx_trailer_size));
}

}  // namespace convolver
