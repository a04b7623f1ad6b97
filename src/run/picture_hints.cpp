/*
 * Turns the first bytes and the length of a picture file into one sentence of advice, or nothing
 * when a picture of the right layout has exactly the screen's size. read_picture_start collects
 * the bytes, and picture_hint judges them from the coarsest test to the finest: empty, another
 * format, no PCX, cut short, wrong layout, wrong size. The tests before the size test add a topcx
 * command from topcx_advice, while a wrong size goes to size_hint. Their order matters, since the
 * header can be parsed only when it is there in full.
 */
#include "run/picture_hints.hpp"

#include <sys/stat.h>

#include <algorithm>

#include "pcx/pcx_header.hpp"
#include "picture/screen.hpp"
#include "run/hint_words.hpp"
#include "sys/retry.hpp"

namespace convolver {
namespace {

// A kind of file known by its first bytes, or empty.
std::string kind_by_signature(std::span<const std::uint8_t> bytes) {
  // The length test comes first, so std::equal cannot run past the end of a short file. The cast
  // lets a signature byte such as 0xFF match where char is signed.
  const auto starts_with = [&](std::string_view signature) {
    return bytes.size() >= signature.size() &&
           std::equal(signature.begin(), signature.end(), bytes.begin(),
                      [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; });
  };
  if (starts_with("\xFF\xD8\xFF")) return "a JPEG picture";
  if (starts_with("\x89PNG\r\n\x1A\n")) return "a PNG picture";
  if (starts_with("GIF87a") || starts_with("GIF89a")) return "a GIF picture";
  if (starts_with("BM")) return "a BMP picture";
  // The length 4 is given because a zero byte would otherwise end the string early, leaving three
  // characters of the first signature and two of the second.
  if (starts_with(std::string_view("II*\0", 4)) || starts_with(std::string_view("MM\0*", 4))) return "a TIFF picture";
  if (bytes.size() >= 3 && bytes[0] == 'P' && bytes[1] >= '1' && bytes[1] <= '7' &&
      std::string_view(" \t\r\n").find(static_cast<char>(bytes[2])) != std::string_view::npos) {
    return "a netpbm picture";
  }
  const bool text = std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) {
    return (b >= 0x20 && b < 0x7F) || b == '\t' || b == '\n' || b == '\r' || b >= 0x80;
  });
  // A newline counts as text and is also the byte a PCX file begins with, so a file starting with
  // it is left to the header checks.
  if (text && !bytes.empty() && bytes[0] != pcx_manufacturer) return "a text file";
  return "";
}

// A PCX layout other than one plane of 8 bits, in words.
std::string pcx_layout(int planes, int bits) {
  if (planes == 3 && bits == 8) return "a 24-bit PCX picture (three planes of 8 bits)";
  if (planes == 4 && bits == 8) return "a 32-bit PCX picture (four planes of 8 bits)";
  if (planes == 4 && bits == 1) return "a 16-colour PCX picture (four planes of 1 bit)";
  if (planes <= 1 && bits == 1) return "a black-and-white PCX picture (1 bit per pixel)";
  if (planes <= 1 && bits == 4) return "a 16-colour PCX picture (4 bits per pixel)";
  return "a PCX picture of " + std::to_string(planes) + (planes == 1 ? " plane" : " planes") + " of " +
         std::to_string(bits) + (bits == 1 ? " bit" : " bits");
}

std::string topcx_advice(std::string_view name) {
  const std::size_t slash = name.rfind('/');
  const std::size_t dot = name.rfind('.');
  // The dot must lie past the first character of the last path part: `dir.x/photo` and `a/.photo`
  // count as having no extension and get .pcx added.
  const bool has_extension = dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash + 1);
  std::string target = std::string(has_extension ? name.substr(0, dot) : name) + ".pcx";
  // `old.pcx` would be its own target, so the copy is called `old-8bit.pcx`. Equality means that
  // the name ends in .pcx, so there are four characters to cut.
  if (target == name) target = std::string(name.substr(0, name.size() - 4)) + "-8bit.pcx";
  return "make one with: topcx " + shell_word(name) + " " + shell_word(target);
}

std::string size_hint(std::string_view name, int width, int height) {
  std::string hint = quote(name) + " is " + std::to_string(width) + " x " + std::to_string(height) + ", not " +
                     std::to_string(screen_width) + " x " + std::to_string(screen_height) + ": ";
  const bool wider = width > screen_width, higher = height > screen_height;
  if (width == 0 || height == 0) return hint + "nothing of it reaches the screen, which stays colour 0";
  if (wider && higher) {
    return hint + "only its top-left " + std::to_string(screen_width) + " x " + std::to_string(screen_height) +
           " pixels are used";
  }
  // The rows or columns it leaves at colour 0 are named only when there are some.
  if (wider) {
    hint += "its left " + std::to_string(screen_width) + " columns are used";
    if (height == screen_height) return hint;
    // A picture of 640 x 100 ends here, with rows 100 to 199 named.
    return hint + ", at the top of the screen; rows " + std::to_string(height) + " to " +
           std::to_string(screen_height - 1) + " stay colour 0";
  }
  if (higher) {
    hint += "its top " + std::to_string(screen_height) + " rows are used";
    if (width == screen_width) return hint;
    return hint + ", at the left of the screen; columns " + std::to_string(width) + " to " +
           std::to_string(screen_width - 1) + " stay colour 0";
  }
  return hint + "it sits in the top-left corner, and the rest of the screen stays colour 0";
}

}  // namespace

std::optional<PictureStart> read_picture_start(const OpenedFile& file) {
  // A pipe or a device has no file length to go by and cannot be relied on to read at an offset,
  // so it gets no hint.
  if (!S_ISREG(file.status.st_mode)) return std::nullopt;
  PictureStart start;
  start.length = static_cast<std::uint64_t>(file.status.st_size);
  start.bytes.resize(pcx_header_size);
  // The second resize cuts the buffer to the bytes really read, so its size tells picture_hint how
  // much of the header the file has.
  start.bytes.resize(read_fully_at(file.fd.get(), start.bytes, 0));
  return start;
}

std::optional<std::string> picture_hint(std::string_view name, const PictureStart& start) {
  const std::string picture = quote(name);
  const std::string cannot_show = ", which the programs cannot show (they read PCX pictures of 8 bits in one plane); ";
  if (start.length == 0) return picture + " is empty" + cannot_show + topcx_advice(name);
  if (const std::string kind = kind_by_signature(start.bytes); !kind.empty()) {
    return picture + " is " + kind + cannot_show + topcx_advice(name);
  }
  if (start.bytes.empty() || start.bytes[0] != pcx_manufacturer)
    return picture + " is no PCX picture" + cannot_show + topcx_advice(name);
  // Must stay ahead of the parsing: first<pcx_header_size>() requires a buffer of at least that
  // many bytes.
  if (start.bytes.size() < pcx_header_size) {
    return picture + " is too short for a PCX picture (" + std::to_string(start.length) + " bytes)" + cannot_show +
           topcx_advice(name);
  }

  const PcxHeader header = parse_pcx_header(std::span(start.bytes).first<pcx_header_size>());
  const int planes = header.planes, bits = header.bits_per_pixel;
  // A plane count of 0 passes as one plane here, and pcx_layout words it the same way for 1 and 4
  // bits.
  if (planes > 1 || bits != 8) return picture + " is " + pcx_layout(planes, bits) + cannot_show + topcx_advice(name);

  const int width = header.width(), height = header.height();
  if (width == screen_width && height == screen_height) return std::nullopt;
  return size_hint(name, width, height);
}

}  // namespace convolver
