#include "pcx/pcx_read.hpp"

#include <algorithm>
#include <array>
#include <cstring>

#include "pcx/byte_scan.hpp"
#include "sys/interrupt.hpp"

namespace convolver {

bool read_pcx_header(ByteSource& file, PcxHeader& header) {
  std::array<std::uint8_t, pcx_header_size> bytes{};
  std::size_t got = 0;
  while (got < bytes.size()) {
    const std::span<const std::uint8_t> block = file.next_block();
    if (block.empty()) return false;
    const std::size_t take = std::min(block.size(), bytes.size() - got);
    std::memcpy(bytes.data() + got, block.data(), take);
    got += take;
    file.put_back(block.size() - take);
  }
  header = parse_pcx_header(bytes);
  return true;
}

TrailerRead read_pcx_trailer(ByteSource& file, Palette& palette) {
  if (file.size() < pcx_trailer_size) return TrailerRead::no_marker;
  std::array<std::uint8_t, pcx_trailer_size> bytes{};
  const std::size_t got = file.read_at(file.size() - pcx_trailer_size, bytes);
  ByteCursor trailer(std::span<const std::uint8_t>(bytes).first(got));
  if (trailer.empty()) return TrailerRead::no_marker;
  const std::uint8_t marker = trailer.u8();
  if (marker != pcx_marker_8bit && marker != pcx_marker_6bit) return TrailerRead::no_marker;

  const std::span<const std::uint8_t> values = trailer.rest();
  const int shift = marker == pcx_marker_8bit && values.size() == pcx_trailer_size - 1 ? 2 : 0;
  for (std::size_t i = 0; i < values.size(); i += 3) {
    Rgb& entry = palette[i / 3];
    entry.red = static_cast<std::uint8_t>(values[i] >> shift);
    if (i + 1 < values.size()) entry.green = static_cast<std::uint8_t>(values[i + 1] >> shift);
    if (i + 2 < values.size()) entry.blue = static_cast<std::uint8_t>(values[i + 2] >> shift);
  }
  return values.size() == pcx_trailer_size - 1 ? TrailerRead::ok : TrailerRead::short_values;
}

void decode_pcx_image(ByteSource& file, const PcxHeader& header, int x, int y, Screen& screen,
                      BlockDecoder block_decoder) {
  PcxImageDecoder decoder(header, x, y, screen, block_decoder);
  while (!decoder.finished()) {
    ByteCursor data(file.next_block());
    if (data.empty()) return;
    decoder.decode(data);
    if (pending_interrupt() != 0) return;
  }
}

PcxImageDecoder::PcxImageDecoder(const PcxHeader& header, int x, int y, Screen& screen, BlockDecoder block_decoder)
    : block_decoder_(block_decoder) {
  const int width = header.width();
  const int height = header.height();
  const int columns = std::max(0, x + width > screen_width ? screen_width - x : width);
  const int rows = std::max(0, y + height > screen_height ? screen_height - y : height);
  // Nothing to show: the kit only ever places a picture inside the screen.
  if (x < 0 || y < 0 || rows == 0 || columns == 0) {
    finished_ = true;
    return;
  }
  line_ = screen.pixels.data() + pixel_offset(x, y);
  line_length_ = header.bytes_per_line;
  columns_ = static_cast<std::uint64_t>(columns);
  rows_left_ = rows;
}

void PcxImageDecoder::check_finished() {
  // Past the shown columns, only a later row can still change the screen.
  if (column_ >= columns_ && (rows_left_ == 1 || line_length_ == 0)) finished_ = true;
}

void PcxImageDecoder::end_line() {
  column_ = 0;
  if (--rows_left_ == 0) {
    finished_ = true;
    return;
  }
  line_ += screen_width;
}

void PcxImageDecoder::put_run(std::uint64_t count, std::uint8_t value) {
  while (count > 0 && !finished_) {
    std::uint64_t pixels = count;
    if (line_length_ != 0) pixels = std::min(pixels, line_length_ - column_);
    if (column_ < columns_) {
      std::memset(line_ + column_, value, static_cast<std::size_t>(std::min(pixels, columns_ - column_)));
    }
    column_ += pixels;
    count -= pixels;
    if (column_ == line_length_) end_line();
  }
  check_finished();
}

std::uint64_t PcxImageDecoder::shown_room() const {
  const std::uint64_t room = columns_ - column_;
  return line_length_ != 0 ? std::min(room, line_length_ - column_) : room;
}

void PcxImageDecoder::decode_shown(ByteCursor& data) {
  // 64 bytes at a time up to the first run of more than short_run_limit
  // pixels, as many of their codes as the shown part of the line holds; code
  // by code from a longer run, and where fewer bytes are left.
  const std::span<const std::uint8_t> rest = data.rest();
  const std::uint8_t* in = rest.data();
  const std::uint8_t* const in_end = in + rest.size();
  std::uint8_t* const out_start = line_ + column_;
  std::uint8_t* out = out_start;
  std::uint8_t* const out_end = out + shown_room();
  while (in_end - in >= 2 && out < out_end) {
    const BlockStep blocks = decode_blocks(in, static_cast<std::size_t>(in_end - in), out,
                                           static_cast<std::size_t>(out_end - out), block_decoder_);
    in += blocks.taken;
    out += blocks.pixels;
    if (in_end - in < 2 || out == out_end) break;
    const std::uint8_t code = in[0];
    if (code < 0xC0) {
      *out++ = code;
      ++in;
      continue;
    }
    const int count = code & pcx_run_count_bits;
    if (count > out_end - out) break;
    std::memset(out, in[1], static_cast<std::size_t>(count));
    out += count;
    in += 2;
  }
  data.skip(static_cast<std::size_t>(in - rest.data()));
  column_ += static_cast<std::uint64_t>(out - out_start);
  // A line of length 0 never ends: runs of count 0 leave it at column 0.
  if (line_length_ != 0 && column_ == line_length_) end_line();
  check_finished();
}

void PcxImageDecoder::skip_dropped(ByteCursor& data) {
  // 64 bytes at a time while the line cannot end within them: literals count
  // one column each, runs their count, values nothing. A run code that ends
  // a block is counted with it, its value first in the next.
  const std::span<const std::uint8_t> rest = data.rest();
  std::size_t taken = 0;
  bool value_first = false;
  while (taken + 64 <= rest.size()) {
    const byte_scan::CodeSpan codes = byte_scan::code_span(rest.data() + taken, value_first);
    if (column_ + codes.columns >= line_length_) break;
    column_ += codes.columns;
    value_first = codes.ends_in_run_code;
    taken += 64;
  }
  // The code by code steps below take a run code with its value.
  if (value_first) {
    --taken;
    column_ -= rest[taken] & pcx_run_count_bits;
  }
  data.skip(taken);
  // Then code by code up to the line's end.
  while (!finished_ && column_ >= columns_ && data.rest().size() >= 2) {
    const std::uint8_t code = data.u8();
    if (code < 0xC0) {
      if (++column_ == line_length_) end_line();
      check_finished();
    } else {
      put_run(code & pcx_run_count_bits, data.u8());
    }
  }
}

void PcxImageDecoder::decode(ByteCursor& data) {
  if (finished_) return;
  if (pending_count_ >= 0 && !data.empty()) {
    const auto count = static_cast<std::size_t>(pending_count_);
    pending_count_ = -1;
    put_run(count, data.u8());
  }
  while (!finished_ && !data.empty()) {
    if (column_ < columns_) {
      decode_shown(data);
    } else {
      skip_dropped(data);
    }
    if (finished_ || data.empty()) return;
    const std::uint8_t code = data.u8();
    if (code < 0xC0) {
      put_run(1, code);
    } else if (data.empty()) {
      pending_count_ = code & pcx_run_count_bits;
    } else {
      put_run(code & pcx_run_count_bits, data.u8());
    }
  }
}

}  // namespace convolver
