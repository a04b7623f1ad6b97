/*
 * Holds the wording in which the two usage screens differ and merges it with the shared lines into
 * one screen. show_usage lays out a table of 23 lines, clears the display, then pads and joins the
 * lines in a single string and writes that once.
 */
#include <array>
#include <string>

#include "dos/console.hpp"
#include "dos/machine.hpp"
#include "text/screens.hpp"

namespace convolver {
namespace {

constexpr std::size_t line_width = 79;

// One screen row; `padded` asks for blanks up to line_width, and an empty row gets none either
// way.
struct Line {
  std::string_view text;
  bool padded = true;
};

}  // namespace

// The values follow the field order of UsageText. The extern declaration in the header gives these
// constants external linkage; without it, a const at namespace scope would be local to this file.
const UsageText floatmix_usage = {
    "FLOATMIX v1.2",
    {"FLOATMIX is the floating point version of the convolver program which is",
     "capable of using floating point kernal values to process the image file."},
    false,
    {"floating point version of the program can take 10-20 minutes.  A faster CPU",
     "will result in a much faster run time.  If you are not using a floating point",
     "kernal, use FIXEDMIX since it is over 10 times faster.  For additional info",
     "on running this program, refer to the accompaning documentation file."},
    "FLOATMIX  kernal.txt  source.pcx  -d <destination.pcx> -s <scale>",
};

const UsageText fixedmix_usage = {
    "FIXEDMIX v1.2",
    {"FIXEDMIX is the fixed integer version of the convolver program which can",
     "only use integer kernal values to process the image file."},
    true,
    {"integer version of the program can take 2-3 minutes.  If you are not using",
     "integer kernal values, you must use FLOATMIX since FIXEDMIX cannot work with",
     "floating point numbers.  For additional info on running this program, refer",
     "to the accompaning documentation file."},
    "FIXEDMIX  kernal.txt  source.pcx  -d <destination.pcx> -s <scale>",
};

void show_usage(Machine& machine, const UsageText& text) {
  // The position in the table is the row on the screen, so the order must stay. A missing entry
  // would still compile and become an empty row at the end, while an extra one stops the build.
  const std::array<Line, 23> lines = {{
      {text.title},
      {""},
      {"This is a command-line area-process image processing program.  You  will be"},
      {"able to process a continuous-tone (gray-level) pcx image into a new pcx"},
      {"image via the text file kernals provided or kernals that you create."},
      {text.version_lines[0]},
      {text.version_lines[1], text.line7_padded},
      {""},
      {"Operation:"},
      {""},
      {"A VGA monitor is needed to run this program.  Also a 320x200x256 .PCX File"},
      {"is required to run this program.  Running the program as indicated below will"},
      {"cause the image to be displayed on the screen.  Immediately after displaying"},
      {"the image the convolving process will start.  The new image will be redrawn"},
      {"over the original and optionally be saved to disk.  On a 12-mhz 286, the"},
      {text.timing_lines[0]},
      {text.timing_lines[1]},
      {text.timing_lines[2]},
      {text.timing_lines[3]},
      {""},
      {"Usage:", false},
      {""},
      {text.usage_line},
  }};

  clear_text_screen(machine);
  std::string screen;
  for (const Line& line : lines) {
    screen += line.text;
    // The size test also keeps the unsigned subtraction below from wrapping round; a line of 79
    // characters or more goes out uncut. "FLOATMIX v1.2" has 13 characters and gets 66 blanks.
    if (line.padded && !line.text.empty() && line.text.size() < line_width) {
      screen.append(line_width - line.text.size(), ' ');
    }
    screen += '\n';
  }
  console_write(machine, screen);
}

}  // namespace convolver
