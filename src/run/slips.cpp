/*
 * Words likely mistakes in the arguments, the kernel and the picture as sentences for the user,
 * with an empty result when there is nothing to say. argument_slips checks the fixed positions
 * through not_an_option and option_slip, weight_slip and kernel_slip word what the kernel reading
 * noted, and picture_slip judges the bytes that read_picture_start fetched beforehand. The
 * functions print nothing and share no changing state. Their texts state what a run does with the
 * input, so they must change together with the option, scale and kernel reading.
 */
#include "run/slips.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "pcx/byte_cursor.hpp"
#include "pcx/pcx_header.hpp"
#include "picture/screen.hpp"

namespace convolver {
namespace {

// Argument 6 is the value of an option at position 5, the last one that is read.
constexpr std::size_t last_position = 6;
constexpr std::size_t shown_ignored = 3;
constexpr char options_known[] = "-d DESTINATION and -s SCALE, each with its value as the next argument";

// Meant for reading, not for a shell: a quote inside the text is left as it is, where shell_word
// escapes it.
std::string quote(std::string_view text) { return "'" + std::string(text) + "'"; }

// A name as a shell takes it back: plain when it has nothing a shell treats
// specially, else in single quotes.
std::string shell_word(std::string_view text) {
  // An empty text is not plain, because a shell needs '' to see a word there at all.
  const bool plain = !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view("._/-+,=:@%").find(c) != std::string_view::npos;
  });
  if (plain) return std::string(text);
  std::string word = "'";
  // A quote cannot stand inside single quotes, so it closes them, adds an escaped quote and opens
  // them again: it's becomes 'it'\''s'.
  for (const char c : text) word += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return word + "'";
}

bool is_any_option(const char* argument) {
  return is_option(argument, OptionName::scale) || is_option(argument, OptionName::destination);
}

// True when the scale's text is a whole decimal number, as the programs read it.
bool is_whole_number(std::string_view text) {
  // Follows parse_scale through blanks, one sign and digits, but wants the text to end with the
  // digits: `-5` passes, `12x` does not.
  std::size_t at = text.find_first_not_of(" \t");
  if (at == std::string_view::npos) return false;
  if (text[at] == '+' || text[at] == '-') ++at;
  // all_of is true for an empty range, so without this test a lone sign would pass as a number.
  if (at == text.size()) return false;
  return std::all_of(text.begin() + static_cast<std::ptrdiff_t>(at), text.end(),
                     [](char c) { return c >= '0' && c <= '9'; });
}

// The hint for argument `position` (3 or 5) that is no option.
std::string not_an_option(Arguments args, std::size_t position) {
  const std::string_view argument = args[position];
  std::string hint = "argument " + std::to_string(position) + " " + quote(argument) + " is no option";
  // A value written against its option, as in `-s5`, keeps the argument from matching `-s`; the
  // hint shows the two parts split as `-s 5`.
  const bool glued =
      argument.size() > 2 && argument[0] == '-' && std::string_view("sSdD").find(argument[1]) != std::string_view::npos;
  if (glued) {
    hint +=
        " (write the value apart: " + std::string(argument.substr(0, 2)) + " " + std::string(argument.substr(2)) + ")";
  } else if (argument.size() > 1 && argument[0] == '-') {
    hint += std::string(" the programs know (they know ") + options_known + ")";
  } else {
    hint += std::string(" (the options are ") + options_known + ")";
  }
  if (position + 1 < args.size()) {
    // The next argument falls with this one, since a value is taken only from behind a known
    // option at position 3 or 5.
    hint += ", so it and argument " + std::to_string(position + 1) + " " + quote(args[position + 1]) + " are ignored";
    // With `x -d out` from position 3 on, `-d` lands on position 4, where no option is looked for.
    if (is_any_option(args[position + 1])) hint += "; options count only as argument 3 or 5";
  } else {
    hint += ", so it is ignored";
  }
  return hint;
}

// The hint for the option at `position` (3 or 5) and its value, if any.
std::optional<std::string> option_slip(Arguments args, std::size_t position) {
  const std::string name = quote(args[position]);
  const std::string where = "argument " + std::to_string(position) + " " + name;
  if (position + 1 >= args.size()) return where + " has no value after it, so it is ignored";
  const std::string_view value = args[position + 1];
  const std::string value_at = "argument " + std::to_string(position + 1) + " " + quote(value);
  const bool scale = is_option(args[position], OptionName::scale);
  // Comes before the number test, which would also catch `-d` after `-s` but say less. parse_scale
  // takes the dash of `-d` as a sign and finds no digits, hence the 0.
  if (is_any_option(args[position + 1])) {
    return value_at + " is taken as the " + (scale ? "scale" : "destination") + " after " + name +
           (scale ? ", which reads it as 0" : ", so a file of that name is saved");
  }
  if (scale && !is_whole_number(value)) {
    // Uses the same conversion as read_scale, so the number shown is the one the run works with:
    // `12.5` is reported as 12.
    return value_at + " is not a whole number; the scale is read as " + std::to_string(parse_scale(args[position + 1]));
  }
  return std::nullopt;
}

// A kind of file known by its first bytes, or empty.
std::string kind_by_signature(std::span<const std::uint8_t> bytes) {
  // A file shorter than the signature fails on its length before a byte is compared.
  const auto starts_with = [&](std::string_view signature) {
    return bytes.size() >= signature.size() &&
           std::equal(signature.begin(), signature.end(), bytes.begin(),
                      [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; });
  };
  if (starts_with("\xFF\xD8\xFF")) return "a JPEG picture";
  if (starts_with("\x89PNG\r\n\x1A\n")) return "a PNG picture";
  if (starts_with("GIF87a") || starts_with("GIF89a")) return "a GIF picture";
  if (starts_with("BM")) return "a BMP picture";
  // Both signatures hold a zero byte, so their length is passed; built from the literal alone, the
  // view would stop in front of it.
  if (starts_with(std::string_view("II*\0", 4)) || starts_with(std::string_view("MM\0*", 4))) return "a TIFF picture";
  // The blank after the digit is part of the test, so a text beginning with `P2P` is not taken for
  // a picture.
  if (bytes.size() >= 3 && bytes[0] == 'P' && bytes[1] >= '1' && bytes[1] <= '7' &&
      std::string_view(" \t\r\n").find(static_cast<char>(bytes[2])) != std::string_view::npos) {
    return "a netpbm picture";
  }
  // Bytes from 0x80 up pass, so that accented letters in UTF-8 or an 8-bit code page still count
  // as text. A zero byte or another control character rules text out.
  const bool text = std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) {
    return (b >= 0x20 && b < 0x7F) || b == '\t' || b == '\n' || b == '\r' || b >= 0x80;
  });
  // all_of is true for an empty buffer, so emptiness is tested before bytes[0] is read. A PCX
  // file's first byte is a newline, which passes as text, so it is excluded by name.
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
  // Other layouts are spelled out from their numbers: one plane and 2 bits give `a PCX picture of
  // 1 plane of 2 bits`.
  return "a PCX picture of " + std::to_string(planes) + (planes == 1 ? " plane" : " planes") + " of " +
         std::to_string(bits) + (bits == 1 ? " bit" : " bits");
}

std::string mixcheck_explains(std::string_view kernel, std::string_view variant) {
  // Starts with a space because it is appended to a finished sentence. The kernel's name goes
  // through shell_word so that the command can be copied as it stands.
  return " (mixcheck " + std::string(variant) + " " + shell_word(kernel) + " explains)";
}

std::string topcx_advice(std::string_view name) {
  const std::size_t slash = name.rfind('/');
  const std::size_t dot = name.rfind('.');
  // `a.b/photo` has its last dot in the folder part, so nothing is cut and the target is
  // `a.b/photo.pcx`; `photo.jpg` gives `photo.pcx`.
  const bool has_extension = dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash + 1);
  std::string target = std::string(has_extension ? name.substr(0, dot) : name) + ".pcx";
  // Keeps the command from writing over its own source: `old.pcx` is to become `old-8bit.pcx`.
  if (target == name) target = std::string(name.substr(0, name.size() - 4)) + "-8bit.pcx";
  return "make one with: topcx " + shell_word(name) + " " + shell_word(target);
}

std::string size_slip(std::string_view name, int width, int height) {
  std::string hint = quote(name) + " is " + std::to_string(width) + " x " + std::to_string(height) + ", not " +
                     std::to_string(screen_width) + " x " + std::to_string(screen_height) + ": ";
  const bool wider = width > screen_width, higher = height > screen_height;
  // Goes first, since a side of 0 is also smaller than the screen and would otherwise be described
  // as a picture in the corner.
  if (width == 0 || height == 0) return hint + "nothing of it reaches the screen, which stays colour 0";
  if (wider && higher) {
    return hint + "only its top-left " + std::to_string(screen_width) + " x " + std::to_string(screen_height) +
           " pixels are used";
  }
  // The rows or columns it leaves at colour 0 are named only when there are some.
  if (wider) {
    hint += "its left " + std::to_string(screen_width) + " columns are used";
    if (height == screen_height) return hint;
    // The rows count from 0, so a 400 x 150 picture leaves rows 150 to 199.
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

std::vector<std::string> argument_slips(Arguments args) {
  std::vector<std::string> slips;
  for (const std::size_t position : {std::size_t{1}, std::size_t{2}}) {
    if (position < args.size() && is_any_option(args[position])) {
      slips.push_back(std::string(position == 1 ? "the kernel file" : "the picture") + " is named " +
                      quote(args[position]) +
                      ": the kernel file and the picture come first, then the options (KERNEL PICTURE -d "
                      "DESTINATION -s SCALE)");
    }
  }
  // Given first, the options shift everything; their own hint says it all.
  if (!slips.empty()) return slips;

  for (const std::size_t position : {std::size_t{3}, std::size_t{5}}) {
    // The positions rise, so when one lies past the end the next does too.
    if (position >= args.size()) break;
    if (!is_any_option(args[position])) {
      slips.push_back(not_an_option(args, position));
    } else if (std::optional<std::string> slip = option_slip(args, position)) {
      slips.push_back(*slip);
    }
  }
  if (args.size() > last_position + 1) {
    // With args.size() 12, `first` is 7 and `count` is 5: the hint names arguments 7 to 11, quotes
    // three of them and ends the list with `...`.
    const std::size_t first = last_position + 1, count = args.size() - first;
    std::string hint = count == 1 ? "argument 7 " : "arguments 7 to " + std::to_string(args.size() - 1) + " (";
    for (std::size_t i = 0; i < std::min(count, shown_ignored); ++i) {
      hint += (i > 0 ? ", " : "") + quote(args[first + i]);
    }
    if (count > shown_ignored) hint += ", ...";
    if (count > 1) hint += ")";
    hint += std::string(count == 1 ? " is" : " are") + " ignored: only the first six arguments count";
    slips.push_back(hint);
  }
  return slips;
}

std::optional<std::string> weight_slip(std::string_view name, const std::string& changed, std::string_view variant) {
  // An empty `changed` means there is no altered weight to report.
  if (changed.empty()) return std::nullopt;
  return "kernel " + quote(name) + ": " + changed + mixcheck_explains(name, variant);
}

std::optional<std::string> kernel_slip(std::string_view name, const KernelNotes& notes, std::string_view variant) {
  if (notes.stop == ReadStop::none) return std::nullopt;
  const std::string kernel = "kernel " + quote(name) + ": ";
  const std::string explains = mixcheck_explains(name, variant);
  // Counts from 0: with index 3 the reading stopped at weight 4, and `later` becomes `weights 5 to
  // 9`. At index 8 nothing follows, so `later` is empty and the sentences below take their shorter
  // form.
  const int index = notes.stop_index;
  // The weights after the one where the reading stopped, counted from 1.
  const std::string later = index == 8   ? ""
                            : index == 7 ? "weight 9"
                                         : "weights " + std::to_string(index + 2) + " to 9";
  const std::string kind = variant == "float" ? "a number" : "an integer";
  switch (notes.stop) {
    case ReadStop::cut_short: {
      const std::string read = quoted(notes.texts[static_cast<std::size_t>(index)]);
      // The weight keeps the part that could be read, so unlike the next case it is not listed
      // among the zeros; those begin with the weight after it.
      return kernel + weight_name(index) + " " + quoted(notes.stop_text) + " is not " + kind + ": it is read as " +
             read +
             (later.empty() ? ", and the rest of the file is never read"
                            : "; " + later + (index == 7 ? " is 0" : " are 0")) +
             explains;
    }
    case ReadStop::not_a_number:
      return kernel + weight_name(index) + " is " + quoted(notes.stop_text) + ", not " + kind + ": " +
             (later.empty() ? "it is 0" : "it and " + later + " are 0") + explains;
    case ReadStop::end_of_file:
      if (index == 0) return kernel + "holds no number: all nine weights are 0" + explains;
      // At the end of the file the index equals the count of numbers read: 3 gives `ends after 3
      // numbers` and weights 4 to 9 as 0.
      return kernel + "ends after " + std::to_string(index) + (index == 1 ? " number: " : " numbers: ") +
             (index == 8 ? "weight 9 is 0" : "weights " + std::to_string(index + 1) + " to 9 are 0") + explains;
    case ReadStop::none:
      break;
  }
  return std::nullopt;
}

std::optional<PictureStart> read_picture_start(const OpenedFile& file) {
  // A pipe or a device has no file length to judge by, and pread needs a file that can be read at
  // an offset.
  if (!S_ISREG(file.status.st_mode)) return std::nullopt;
  const int fd = file.fd.get();
  PictureStart start;
  start.length = static_cast<std::uint64_t>(file.status.st_size);
  start.bytes.resize(pcx_header_size);
  std::size_t got = 0;
  while (got < start.bytes.size()) {
    // pread leaves the descriptor's offset alone, so a later reader still starts where it would
    // have. It may return fewer bytes than asked, hence the loop from `got` on.
    const ssize_t n = ::pread(fd, start.bytes.data() + got, start.bytes.size() - got, static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    // 0 is the end of the file and a negative value an error; either way the bytes fetched so far
    // are kept.
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  start.bytes.resize(got);
  return start;
}

std::optional<std::string> picture_slip(std::string_view name, const PictureStart& start) {
  const std::string picture = quote(name);
  const std::string cannot_show = ", which the programs cannot show (they read PCX pictures of 8 bits in one plane); ";
  if (start.length == 0) return picture + " is empty" + cannot_show + topcx_advice(name);
  if (const std::string kind = kind_by_signature(start.bytes); !kind.empty()) {
    return picture + " is " + kind + cannot_show + topcx_advice(name);
  }
  if (start.bytes[0] != pcx_manufacturer) return picture + " is no PCX picture" + cannot_show + topcx_advice(name);
  // The fields below lie inside the header, so it must be there in full before they are read.
  if (start.bytes.size() < pcx_header_size) {
    return picture + " is too short for a PCX picture (" + std::to_string(start.length) + " bytes)" + cannot_show +
           topcx_advice(name);
  }

  ByteCursor header(start.bytes);
  // Byte 3 holds the bits per pixel, and the four limits follow it directly from byte 4, so they
  // need no seek of their own.
  header.seek(3);
  const int bits = header.u8();
  // The order of these declarators is the order in the file, and the language runs them from left
  // to right; swapping two would swap the limits.
  const std::uint16_t xmin = header.u16le(), ymin = header.u16le(), xmax = header.u16le(), ymax = header.u16le();
  header.seek(65);
  const int planes = header.u8();
  // Planes of 0 count as one plane, so the layout is accepted when the pixels have 8 bits.
  if (planes > 1 || bits != 8) return picture + " is " + pcx_layout(planes, bits) + cannot_show + topcx_advice(name);

  // Width and height in 16-bit unsigned arithmetic, as the loading computes them.
  const int width = static_cast<std::uint16_t>(xmax - xmin + 1);
  // The limits are inclusive, hence the + 1: 0 to 199 gives 200. Limits of 0 and 65535 wrap to 0,
  // which size_slip handles first, and a lower limit of 10 with an upper one of 5 gives 65532.
  const int height = static_cast<std::uint16_t>(ymax - ymin + 1);
  if (width == screen_width && height == screen_height) return std::nullopt;
  return size_slip(name, width, height);
}

}  // namespace convolver
