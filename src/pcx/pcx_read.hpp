#pragma once
// The PCX reader: the header from the start of the file, the palette trailer
// from its last 769 bytes, and the run-length encoded image data from byte
// 128 onto the screen.
//
// The picture's lines are bytes_per_line long; the first `columns` bytes of
// each land on the screen, the rest are dropped, and a run that reaches the
// end of a line goes on at the start of the next. Decoding stops once no
// further byte can change the screen (the last row to show is complete), at
// the end of the data, or when an interrupt is pending.

#include <cstddef>
#include <cstdint>

#include "pcx/block_decoder.hpp"
#include "pcx/byte_cursor.hpp"
#include "pcx/byte_source.hpp"
#include "pcx/pcx_header.hpp"
#include "picture/screen.hpp"

namespace convolver {

// Reads the 128-byte header from the start of `file`; false when the file
// is shorter or a read failed.
bool read_pcx_header(ByteSource& file, PcxHeader& header);

enum class TrailerRead {
  ok,
  no_marker,    // the file is too short for a trailer, or its marker is neither 10 nor 12
  short_values  // fewer than 768 values follow the marker; `palette` holds them unconverted
};

// Reads the trailer into `palette`: marker 12 values shifted into the 6-bit
// range, marker 10 values as they stand.
TrailerRead read_pcx_trailer(ByteSource& file, Palette& palette);

// Decodes the image data, from where `file` stands after the header, with
// the picture's top-left pixel at (x, y) inside the screen. Pixels outside
// the picture's area keep what they held.
void decode_pcx_image(ByteSource& file, const PcxHeader& header, int x, int y, Screen& screen,
                      BlockDecoder block_decoder = fastest_block_decoder());

// The decoding itself, over the image data in pieces of any length.
class PcxImageDecoder {
 public:
  PcxImageDecoder(const PcxHeader& header, int x, int y, Screen& screen,
                  BlockDecoder block_decoder = fastest_block_decoder());

  // Decodes the codes in `data`, the next piece of the image data; a run
  // code at its end waits for its value in the next piece.
  void decode(ByteCursor& data);
  // True once no further byte can change the screen.
  bool finished() const { return finished_; }

 private:
  void decode_shown(ByteCursor& data);
  void skip_dropped(ByteCursor& data);
  void put_run(std::uint64_t count, std::uint8_t value);
  // How many columns of the current line are still shown.
  std::uint64_t shown_room() const;
  void end_line();
  void check_finished();

  BlockDecoder block_decoder_;
  std::uint8_t* line_ = nullptr;
  std::uint64_t line_length_ = 0;  // 0: the line never ends
  std::uint64_t columns_ = 0;      // shown of each line
  std::uint64_t column_ = 0;
  int rows_left_ = 0;
  int pending_count_ = -1;  // a run code's count whose value is still to come
  bool finished_ = false;
};

}  // namespace convolver
