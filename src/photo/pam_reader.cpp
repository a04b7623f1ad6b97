/*
 * Reads a P7 header line by line and gives the raster out as a view of the caller's bytes, so
 * those bytes must outlive the picture. read_pam checks the sizes and the raster's length before
 * it fills a picture. pam_row relies on those checks and decodes one row per call, in whatever
 * order the rows are asked for.
 */
#include "photo/pam_reader.hpp"

#include <cassert>
#include <charconv>
#include <string_view>

#include "pcx/byte_cursor.hpp"

namespace convolver {
namespace {

// The next header line, without its end; false at the end of the bytes.
bool next_line(ByteCursor& cursor, std::string_view& line) {
  const auto rest = cursor.rest();
  std::size_t end = 0;
  while (end < rest.size() && rest[end] != '\n') ++end;
  // A last line without its newline counts as no line, so a header that breaks off there is
  // reported as having no end.
  if (end == rest.size()) return false;
  line = std::string_view(reinterpret_cast<const char*>(rest.data()), end);
  // The newline is skipped too, so after ENDHDR the cursor stands on the raster's first byte.
  cursor.skip(end + 1);
  return true;
}

bool parse_number(std::string_view text, std::uint64_t& value) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The digits must fill the whole trimmed text: "12x", "-3", an empty value and a number beyond
  // 64 bits all fail.
  return error == std::errc{} && end == text.data() + text.size() && !text.empty();
}

}  // namespace

PamReading read_pam(std::span<const std::uint8_t> bytes) {
  ByteCursor cursor(bytes);
  std::string_view line;
  if (!next_line(cursor, line) || line != "P7") return {{}, "not a PAM picture (P7)"};
  std::uint64_t width = 0;
  std::uint64_t height = 0;
  std::uint64_t depth = 0;
  std::uint64_t maxval = 0;
  for (;;) {
    if (!next_line(cursor, line)) return {{}, "the PAM header has no end (ENDHDR)"};
    if (line == "ENDHDR") break;
    const auto space = line.find_first_of(" \t");
    const std::string_view key = line.substr(0, space);
    const std::string_view value = space == std::string_view::npos ? std::string_view() : line.substr(space);
    // Other keys, such as TUPLTYPE, give null and are passed over; a repeated key overwrites its
    // earlier value.
    std::uint64_t* field = key == "WIDTH"    ? &width
                           : key == "HEIGHT" ? &height
                           : key == "DEPTH"  ? &depth
                           : key == "MAXVAL" ? &maxval
                                             : nullptr;
    if (field != nullptr && !parse_number(value, *field)) {
      return {{}, "the PAM header's " + std::string(key) + " is no number"};
    }
  }
  // A field the header leaves out still holds 0, so it fails here or in the two checks below.
  if (width < 1 || width > max_fit_side || height < 1 || height > max_fit_side) {
    return {{},
            "the picture is " + std::to_string(width) + " x " + std::to_string(height) +
                " pixels; each side must be from 1 to " + std::to_string(max_fit_side)};
  }
  if (depth < 1 || depth > 4) return {{}, "the picture has " + std::to_string(depth) + " samples a pixel, not 1 to 4"};
  if (maxval < 1 || maxval > 65535)
    return {{}, "the picture's maximum sample " + std::to_string(maxval) + " is not 1 to 65535"};

  PamPicture picture;
  picture.width = static_cast<std::uint32_t>(width);
  picture.height = static_cast<std::uint32_t>(height);
  picture.format = {static_cast<unsigned>(depth), static_cast<unsigned>(maxval)};
  const std::uint64_t sample_size = maxval < 256 ? 1 : 2;
  // For example, 640 x 480 with depth 3 and maxval 255 needs 921600 bytes. Bytes beyond that are
  // ignored.
  const std::uint64_t raster_size = width * height * depth * sample_size;
  if (cursor.rest().size() < raster_size) return {{}, "the picture is cut short"};
  picture.raster = cursor.rest().first(static_cast<std::size_t>(raster_size));
  return {picture, {}};
}

void pam_row(const PamPicture& picture, std::uint32_t y, std::span<std::uint16_t> samples) {
  const std::size_t count = std::size_t{picture.width} * picture.format.channels;
  assert(samples.size() == count && y < picture.height);
  const std::size_t sample_size = picture.format.maxval < 256 ? 1 : 2;
  // With 4 pixels of 3 two-byte samples, row 2 starts at byte 2 * 12 * 2 = 48.
  ByteCursor cursor(picture.raster.subspan(y * count * sample_size, count * sample_size));
  for (auto& sample : samples) {
    const std::uint16_t first = cursor.u8();
    // The bytes 0x12 and 0x34 give 0x1234.
    sample = sample_size == 1 ? first : static_cast<std::uint16_t>(first << 8 | cursor.u8());
  }
}

}  // namespace convolver
