#include "dos/kit.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>

#include "dos/video.hpp"
#include "pcx/pcx_decode.hpp"
#include "pcx/pcx_encode.hpp"
#include "pcx/pcx_header.hpp"
#include "sys/replace_file.hpp"
#include "sys/unique_fd.hpp"

namespace convolver {
namespace {

constexpr int display_type_count = 26;
constexpr std::uint16_t min_work_buffer = 2048;
constexpr std::size_t own_buffer_size = 4096;

struct KitState {
  int display_type = display_type_vga_320x200x256;
  std::array<std::uint8_t, own_buffer_size> own_buffer{};
  std::span<std::uint8_t> work_buffer{own_buffer};
};

KitState& kit() {
  static KitState state;
  return state;
}

// The directory search for an ordinary file, then the open for reading.
KitStatus open_picture(const char* file_name, UniqueFd& fd) {
  struct stat status {};
  if (::stat(file_name, &status) != 0 || !S_ISREG(status.st_mode)) return KitStatus::not_found;
  // O_NONBLOCK: should the name turn into a FIFO meanwhile, the open must not hang.
  fd.reset(::open(file_name, O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!fd.valid()) return KitStatus::cannot_open;
  if (::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode)) return KitStatus::not_found;
  return KitStatus::ok;
}

KitStatus read_header(ByteSource& file, PcxHeader& header) {
  std::array<std::uint8_t, pcx_header_size> bytes{};
  if (file.read(bytes) != bytes.size()) return KitStatus::read_error;
  header = parse_pcx_header(bytes);
  return KitStatus::ok;
}

// Gathers the save in the work buffer and writes it out in large blocks.
class SaveGatherer {
 public:
  SaveGatherer(std::span<std::uint8_t> buffer, ReplaceFile& file) : buffer_(buffer), file_(file) {}

  std::span<std::uint8_t> free_space() { return buffer_.subspan(used_); }
  void commit(std::size_t bytes) { used_ += bytes; }
  bool flush() {
    const bool written = file_.write(buffer_.first(used_));
    used_ = 0;
    return written;
  }

 private:
  std::span<std::uint8_t> buffer_;
  ReplaceFile& file_;
  std::size_t used_ = 0;
};

bool write_picture(ReplaceFile& file, std::span<std::uint8_t> buffer, int left, int top, int right, int bottom) {
  const Screen& screen = screen_memory();
  const int width = right - left + 1;
  PcxHeader header;
  header.manufacturer = pcx_manufacturer;
  header.version = pcx_version;
  header.encoding = pcx_rle_encoding;
  header.bits_per_pixel = 8;
  header.xmin = static_cast<std::uint16_t>(left);
  header.ymin = static_cast<std::uint16_t>(top);
  header.xmax = static_cast<std::uint16_t>(right);
  header.ymax = static_cast<std::uint16_t>(bottom);
  header.horizontal_resolution = screen_width;
  header.vertical_resolution = screen_height;
  header.planes = 1;
  header.bytes_per_line = static_cast<std::uint16_t>(width);
  header.palette_interpretation = 1;

  SaveGatherer gatherer(buffer, file);
  const auto header_bytes = format_pcx_header(header);
  std::copy(header_bytes.begin(), header_bytes.end(), gatherer.free_space().begin());
  gatherer.commit(header_bytes.size());

  const std::size_t row_reserve = max_encoded_row_size(static_cast<std::size_t>(width));
  for (int y = top; y <= bottom; ++y) {
    const auto row = std::span(screen.pixels).subspan(pixel_offset(left, y), static_cast<std::size_t>(width));
    gatherer.commit(encode_pcx_row(row, gatherer.free_space()));
    if (gatherer.free_space().size() <= row_reserve && !gatherer.flush()) return false;
  }
  if (!gatherer.flush()) return false;

  std::span<std::uint8_t> trailer = gatherer.free_space().first(pcx_trailer_size);
  trailer[0] = pcx_marker_8bit;
  for (std::size_t entry = 0; entry < screen.colours.size(); ++entry) {
    const Rgb& colour = screen.colours[entry];
    trailer[1 + 3 * entry] = static_cast<std::uint8_t>(colour.red << 2);
    trailer[2 + 3 * entry] = static_cast<std::uint8_t>(colour.green << 2);
    trailer[3 + 3 * entry] = static_cast<std::uint8_t>(colour.blue << 2);
  }
  gatherer.commit(trailer.size());
  return gatherer.flush();
}

}  // namespace

KitStatus select_display(int display_type) {
  if (static_cast<unsigned>(display_type) >= display_type_count) return KitStatus::unsupported_layout;
  kit().display_type = display_type;
  return KitStatus::ok;
}

KitStatus kit_mode_switch(int mode) {
  if (mode == kit_graphics) {
    if (current_video_mode() != video_mode_13h) set_video_mode(video_mode_13h);
    return KitStatus::ok;
  }
  if (mode == kit_text) {
    set_text_mode();
    return KitStatus::ok;
  }
  return KitStatus::wrong_mode;
}

KitStatus set_work_buffer(std::uint8_t* buffer, std::uint16_t size) {
  KitState& state = kit();
  if (size == 0) {
    state.work_buffer = state.own_buffer;
    return KitStatus::ok;
  }
  if (size < min_work_buffer) return KitStatus::bad_buffer_size;
  state.work_buffer = std::span(buffer, size);
  return KitStatus::ok;
}

std::span<std::uint8_t> kit_work_buffer() { return kit().work_buffer; }

KitStatus read_palette(ByteSource& file, Palette& palette) {
  PcxHeader header;
  if (const KitStatus status = read_header(file, header); status != KitStatus::ok) return status;
  if (header.version != pcx_version) return KitStatus::wrong_version;
  if (file.size() < pcx_trailer_size || !file.seek(file.size() - pcx_trailer_size)) return KitStatus::no_palette;
  const int marker = file.next();
  if (marker != pcx_marker_8bit && marker != pcx_marker_6bit) return KitStatus::no_palette;

  std::array<std::uint8_t, pcx_trailer_size - 1> values{};
  const std::size_t got = file.read(values);
  const int shift = marker == pcx_marker_8bit && got == values.size() ? 2 : 0;
  for (std::size_t i = 0; i < got; ++i) {
    Rgb& entry = palette[i / 3];
    const auto value = static_cast<std::uint8_t>(values[i] >> shift);
    (i % 3 == 0 ? entry.red : i % 3 == 1 ? entry.green : entry.blue) = value;
  }
  return got == values.size() ? KitStatus::ok : KitStatus::read_error;
}

KitStatus decode_picture(ByteSource& file, int x, int y, Screen& screen) {
  PcxHeader header;
  if (const KitStatus status = read_header(file, header); status != KitStatus::ok) return status;
  if (header.manufacturer != pcx_manufacturer) return KitStatus::not_pcx;
  if (current_video_mode() != video_mode_13h) return KitStatus::wrong_mode;
  if (header.planes > 1 || header.bits_per_pixel != 8) return KitStatus::unsupported_layout;
  decode_pcx_image(file, header, x, y, screen);
  return file.failed() ? KitStatus::read_error : KitStatus::ok;
}

KitStatus palette_from_file(int /*display_type*/, const char* file_name, Palette& palette) {
  UniqueFd fd;
  if (const KitStatus status = open_picture(file_name, fd); status != KitStatus::ok) return status;
  ByteSource file(fd.get(), kit_work_buffer());
  return read_palette(file, palette);
}

KitStatus set_display_palette(const Palette& palette) {
  screen_memory().colours = palette;
  return KitStatus::ok;
}

KitStatus file_to_display(const char* file_name, int x, int y, int /*page*/) {
  UniqueFd fd;
  if (const KitStatus status = open_picture(file_name, fd); status != KitStatus::ok) return status;
  ByteSource file(fd.get(), kit_work_buffer());
  return decode_picture(file, x, y, screen_memory());
}

KitStatus display_to_file(const char* file_name, int left, int top, int right, int bottom, int /*page*/) {
  right = std::min(right, screen_width - 1);
  bottom = std::min(bottom, screen_height - 1);
  left = std::clamp(left, 0, right);
  top = std::clamp(top, 0, bottom);
  ReplaceFile file;
  if (!file.open(file_name)) return KitStatus::cannot_open;
  if (!write_picture(file, kit_work_buffer(), left, top, right, bottom)) return KitStatus::write_error;
  return file.commit() ? KitStatus::ok : KitStatus::write_error;
}

}  // namespace convolver
