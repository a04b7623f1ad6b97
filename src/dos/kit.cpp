/*
 * Carries out the kit's operations on the machine and picture objects that callers pass in. A
 * picture starts from an opened file or from memory, and its header is parsed on demand by
 * whichever of the palette or decoding paths comes first. Both paths return the status of the
 * first check that fails. Saving runs the other way: a rectangle of a Screen goes through the work
 * buffer and a sink into a replacement file, which takes effect at the commit. Reading a palette
 * and installing it are separate calls.
 */
#include "dos/kit.hpp"

#include <algorithm>
#include <array>

#include "dos/machine.hpp"
#include "dos/video.hpp"
#include "pcx/pcx_read.hpp"
#include "pcx/pcx_write.hpp"
#include "sys/replace_file.hpp"

namespace convolver {
namespace {

constexpr int display_type_count = 26;
constexpr std::uint16_t min_work_buffer = 2048;
static_assert(min_work_buffer >= pcx_min_gather_buffer && kit_own_buffer_size >= pcx_min_gather_buffer,
              "every buffer the kit takes holds what the writer gathers");

// The header, read at the first operation that needs it.
const std::optional<PcxHeader>& header_of(const Kit& kit, KitPicture& picture) {
  // A picture held in memory already has its source, so only one made from a descriptor takes the
  // work buffer here. A buffer set after this point does not rebuild the source.
  if (!picture.file) picture.file.emplace(picture.fd.get(), picture.size, kit.work_buffer);
  if (!picture.header_read) {
    PcxHeader header;
    if (read_pcx_header(*picture.file, header)) picture.header = header;
    // Set after a failed read too: the header then stays empty, and later operations report
    // read_error without reading again from a source that has moved on.
    picture.header_read = true;
  }
  return picture.header;
}

// Lets write_pcx, which knows only ByteSink, write into a ReplaceFile. It holds a reference, so
// the file must outlive the sink.
class ReplaceFileSink : public ByteSink {
 public:
  explicit ReplaceFileSink(ReplaceFile& file) : file_(file) {}
  bool write(std::span<const std::uint8_t> bytes) override { return file_.write(bytes); }

 private:
  ReplaceFile& file_;
};

}  // namespace

KitStatus select_display(Kit& kit, int display_type) {
  // The cast turns a negative type into a huge number, so one comparison refuses both -1 and 26
  // and accepts 0..25.
  if (static_cast<unsigned>(display_type) >= display_type_count) return KitStatus::unsupported_layout;
  kit.display_type = display_type;
  return KitStatus::ok;
}

KitStatus kit_mode_switch(Machine& machine, int mode) {
  if (mode == kit_graphics) {
    // Setting mode 13h again would clear a Screen already in use, so a display in that mode is
    // left alone.
    if (machine.video.mode != video_mode_13h) set_video_mode(machine, video_mode_13h);
    return KitStatus::ok;
  }
  if (mode == kit_text) {
    set_text_mode(machine.video);
    return KitStatus::ok;
  }
  return KitStatus::wrong_mode;
}

KitStatus set_work_buffer(Kit& kit, std::uint8_t* buffer, std::uint16_t size) {
  if (size == 0) {
    kit.work_buffer = kit.own_buffer;
    return KitStatus::ok;
  }
  if (size < min_work_buffer) return KitStatus::bad_buffer_size;
  // The kit keeps a view, not a copy, so the caller's buffer must live as long as the kit uses it.
  kit.work_buffer = std::span(buffer, size);
  return KitStatus::ok;
}

KitPicture picture_from(OpenedFile opened) {
  KitPicture picture;
  // The untouched picture still says not_found, which covers a failed open as well as a directory
  // or device.
  if (!opened.fd.valid() || !S_ISREG(opened.status.st_mode)) return picture;
  picture.lookup = KitStatus::ok;
  picture.fd = std::move(opened.fd);
  picture.size = static_cast<std::uint64_t>(opened.status.st_size);
  return picture;
}

KitPicture picture_in_memory(std::span<const std::uint8_t> bytes, std::size_t block_size) {
  KitPicture picture;
  picture.lookup = KitStatus::ok;
  picture.size = bytes.size();
  picture.file.emplace(bytes, block_size);
  return picture;
}

KitStatus palette_from_file(Machine& machine, int /*display_type*/, KitPicture& picture, Palette& palette) {
  if (picture.lookup != KitStatus::ok) return picture.lookup;
  const std::optional<PcxHeader>& header = header_of(machine.kit, picture);
  if (!header) return KitStatus::read_error;
  // Only the version is checked here; the manufacturer byte is left to decode_onto.
  if (header->version != pcx_version) return KitStatus::wrong_version;
  switch (read_pcx_trailer(*picture.file, palette)) {
    case TrailerRead::ok:
      return KitStatus::ok;
    case TrailerRead::no_marker:
      return KitStatus::no_palette;
    case TrailerRead::short_values:
      // A trailer cut off within its values leaves the switch and is reported as read_error.
      break;
  }
  return KitStatus::read_error;
}

KitStatus set_display_palette(Machine& machine, const Palette& palette) {
  // Changes the table in memory only; a display already showing the Screen needs a refresh to
  // follow.
  machine.video.screen.colours = palette;
  return KitStatus::ok;
}

namespace {

// file-to-display onto `screen`; null when the display is not in mode 13h.
KitStatus decode_onto(const Kit& kit, KitPicture& picture, int x, int y, Screen* screen) {
  if (picture.lookup != KitStatus::ok) return picture.lookup;
  const std::optional<PcxHeader>& header = header_of(kit, picture);
  if (!header) return KitStatus::read_error;
  if (header->manufacturer != pcx_manufacturer) return KitStatus::not_pcx;
  // Tested after the file's own checks, so a missing or foreign file is reported as such even in
  // text mode.
  if (screen == nullptr) return KitStatus::wrong_mode;
  if (header->planes > 1 || header->bits_per_pixel != 8) return KitStatus::unsupported_layout;
  decode_pcx_image(*picture.file, *header, x, y, *screen);
  // The decoder's result is not returned directly; a failed read shows in the source's state
  // afterwards.
  return picture.file->failed() ? KitStatus::read_error : KitStatus::ok;
}

KitStatus area_to_file(const Machine& machine, const char* file_name, const Screen& screen, PixelArea area) {
  ReplaceFile file;
  switch (file.open(file_name, machine.folder)) {
    case ReplaceFile::Opened::yes:
      break;
    case ReplaceFile::Opened::refused:
      return KitStatus::cannot_open;
    case ReplaceFile::Opened::own_descriptor:
      return KitStatus::own_descriptor;
  }
  ReplaceFileSink sink(file);
  // Returning before the commit leaves the destination unreplaced.
  if (!write_pcx(screen, area, machine.kit.work_buffer, sink)) return KitStatus::write_error;
  return file.commit() ? KitStatus::ok : KitStatus::write_error;
}

}  // namespace

KitStatus file_to_display(Machine& machine, KitPicture& picture, int x, int y, int /*page*/) {
  return decode_onto(machine.kit, picture, x, y,
                     machine.video.mode == video_mode_13h ? &machine.video.screen : nullptr);
}

KitStatus file_to_screen(Machine& machine, KitPicture& picture, int x, int y, Screen& screen) {
  return decode_onto(machine.kit, picture, x, y, &screen);
}

KitStatus display_to_file(Machine& machine, const char* file_name, int left, int top, int right, int bottom,
                          int /*page*/) {
  right = std::min(right, screen_width - 1);
  bottom = std::min(bottom, screen_height - 1);
  // The far corner is limited first because it bounds the near one: with left 350 and right 400,
  // right becomes 319 and then left 319, a single column.
  left = std::clamp(left, 0, right);
  top = std::clamp(top, 0, bottom);
  return area_to_file(machine, file_name, machine.video.screen, PixelArea{left, top, right, bottom});
}

KitStatus screen_to_file(Machine& machine, const char* file_name, const Screen& screen) {
  return area_to_file(machine, file_name, screen, PixelArea{0, 0, screen_width - 1, screen_height - 1});
}

}  // namespace convolver
