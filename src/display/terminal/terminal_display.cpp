// The terminal module's backend: the Screen drawn with libchafa at the
// cursor, in sixel or kitty graphics where the terminal has them and in block
// symbols elsewhere, in the colours the terminal takes (dithered between its
// own grays where it has 16 colours or none), scaled to fit the terminal
// with the picture's 4:3 shape. Each redraw repaints the cells that changed,
// the console's messages go below the picture, and the picture stays in the
// scrollback when the display stops.

#include <chafa.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "display/module_main.hpp"
#include "display/terminal/canvas_size.hpp"
#include "display/terminal/terminal_colours.hpp"
#include "display/terminal/terminal_palette.hpp"
#include "picture/shown_colour.hpp"
#include "sys/write_all.hpp"

extern char** environ;

namespace convolver {
namespace {

constexpr std::string_view hide_cursor = "\033[?25l";
constexpr std::string_view show_cursor_and_reset_colours = "\033[0m\033[?25h";
constexpr std::string_view save_cursor = "\0337";
constexpr std::string_view restore_cursor_and_reset_colours = "\0338\033[0m";
constexpr std::string_view reset_colours = "\033[0m";
// Button presses and releases, reported as ESC [ < b ; x ; y M or m.
constexpr std::string_view button_reports_on = "\033[?1000h\033[?1006h";
constexpr std::string_view button_reports_off = "\033[?1006l\033[?1000l";
// What the program writes should this module end before it puts the terminal
// back: the end of a graphic cut short (a string terminator), button reports
// off, the colours reset and the cursor shown.
constexpr std::string_view restore_when_gone = "\033\\\033[?1006l\033[?1000l\033[0m\033[?25h";
// A sweep redraws a few changed rows of symbols per frame, but a whole
// picture of pixel graphics.
constexpr int symbol_frame_ms = 30;
constexpr int pixel_frame_ms = 250;

struct ChafaDeleter {
  void operator()(ChafaTermInfo* info) const { chafa_term_info_unref(info); }
  void operator()(ChafaCanvasConfig* config) const { chafa_canvas_config_unref(config); }
  void operator()(ChafaSymbolMap* map) const { chafa_symbol_map_unref(map); }
  void operator()(ChafaCanvas* canvas) const { chafa_canvas_unref(canvas); }
};
template <class T>
using ChafaPtr = std::unique_ptr<T, ChafaDeleter>;

std::string cursor_move(int count, char direction) {
  return count > 0 ? "\033[" + std::to_string(count) + direction : std::string();
}

// The graphics the terminal understands, as libchafa's database knows them.
TerminalGraphics graphics_of(const ChafaTermInfo* info) {
  if (chafa_term_info_have_seq(info, CHAFA_TERM_SEQ_BEGIN_KITTY_IMMEDIATE_IMAGE_V1)) return TerminalGraphics::kitty;
  if (chafa_term_info_have_seq(info, CHAFA_TERM_SEQ_BEGIN_SIXELS)) return TerminalGraphics::sixels;
  return TerminalGraphics::symbols;
}

ChafaPixelMode pixel_mode_for(TerminalGraphics graphics) {
  switch (graphics) {
    case TerminalGraphics::kitty:
      return CHAFA_PIXEL_MODE_KITTY;
    case TerminalGraphics::sixels:
      return CHAFA_PIXEL_MODE_SIXELS;
    case TerminalGraphics::symbols:
      break;
  }
  return CHAFA_PIXEL_MODE_SYMBOLS;
}

ChafaCanvasMode canvas_mode_for(const ColourChoice& choice) {
  switch (choice.colours) {
    case TerminalColours::direct:
      return CHAFA_CANVAS_MODE_TRUECOLOR;
    case TerminalColours::indexed_256:
      // The 240 colours every 256-colour terminal shows alike: the first 16
      // are the terminal's own, which libchafa's table does not know.
      return CHAFA_CANVAS_MODE_INDEXED_240;
    case TerminalColours::indexed_16:
      return CHAFA_CANVAS_MODE_INDEXED_16;
    case TerminalColours::none:
      break;
  }
  // Without colour, reverse video doubles the shapes a cell can take.
  return choice.reverse_video ? CHAFA_CANVAS_MODE_FGBG_BGFG : CHAFA_CANVAS_MODE_FGBG;
}

// The standard sequences of the chosen colours, where the terminal's entry
// in the database lacks them.
void add_colour_sequences(ChafaTermInfo* info, ChafaCanvasMode mode) {
  std::vector<ChafaTermSeq> needed = {CHAFA_TERM_SEQ_RESET_ATTRIBUTES, CHAFA_TERM_SEQ_INVERT_COLORS};
  if (mode == CHAFA_CANVAS_MODE_TRUECOLOR)
    needed.insert(needed.end(), {CHAFA_TERM_SEQ_SET_COLOR_FG_DIRECT, CHAFA_TERM_SEQ_SET_COLOR_BG_DIRECT,
                                 CHAFA_TERM_SEQ_SET_COLOR_FGBG_DIRECT});
  if (mode == CHAFA_CANVAS_MODE_INDEXED_256)
    needed.insert(needed.end(), {CHAFA_TERM_SEQ_SET_COLOR_FG_256, CHAFA_TERM_SEQ_SET_COLOR_BG_256,
                                 CHAFA_TERM_SEQ_SET_COLOR_FGBG_256});
  if (mode == CHAFA_CANVAS_MODE_INDEXED_16)
    needed.insert(needed.end(),
                  {CHAFA_TERM_SEQ_SET_COLOR_FG_16, CHAFA_TERM_SEQ_SET_COLOR_BG_16, CHAFA_TERM_SEQ_SET_COLOR_FGBG_16});
  ChafaTermInfo* standard = chafa_term_db_get_fallback_info(chafa_term_db_get_default());
  for (const ChafaTermSeq seq : needed) {
    if (!chafa_term_info_have_seq(info, seq))
      chafa_term_info_set_seq(info, seq, chafa_term_info_get_seq(standard, seq), nullptr);
  }
  chafa_term_info_unref(standard);
}

// The printed rows of a symbol picture: libchafa ends each with a colour
// reset and a line feed, so that each row can be printed alone.
std::vector<std::string_view> rows_of(std::string_view picture) {
  std::vector<std::string_view> rows;
  while (!picture.empty()) {
    const std::size_t end = picture.find('\n');
    rows.push_back(picture.substr(0, end));
    if (end == std::string_view::npos) break;
    picture.remove_prefix(end + 1);
  }
  return rows;
}

// True when standard input is the terminal on standard output.
bool input_is_this_terminal() {
  struct stat input {};
  struct stat output {};
  return ::isatty(STDIN_FILENO) && ::fstat(STDIN_FILENO, &input) == 0 && ::fstat(STDOUT_FILENO, &output) == 0 &&
         input.st_rdev == output.st_rdev;
}

class TerminalDisplay final : public DisplayBackend {
 public:
  TerminalDisplay(ChafaPtr<ChafaTermInfo> info, ChafaPtr<ChafaCanvas> canvas, const ChannelLevels& levels,
                  const CanvasSize& canvas_size, const TerminalSize& size)
      : info_(std::move(info)),
        canvas_(std::move(canvas)),
        levels_(levels),
        picture_rows_(canvas_size.rows),
        pixels_(canvas_size.graphics != TerminalGraphics::symbols),
        size_(size) {}
  ~TerminalDisplay() override {
    if (reporting_buttons_) write_all(STDOUT_FILENO, button_reports_off);
    if (started_) write_all(STDOUT_FILENO, show_cursor_and_reset_colours);
  }
  TerminalDisplay(const TerminalDisplay&) = delete;
  TerminalDisplay& operator=(const TerminalDisplay&) = delete;

  void show(const Screen& screen) override {
    for (std::size_t i = 0; i < screen_pixels; ++i) {
      const std::uint32_t rgb = shown_rgb(screen.colours, screen.pixels[i]);
      rgba_[4 * i] = levels_[rgb >> 16 & 0xFF];
      rgba_[4 * i + 1] = levels_[rgb >> 8 & 0xFF];
      rgba_[4 * i + 2] = levels_[rgb & 0xFF];
      rgba_[4 * i + 3] = 0xFF;
    }
    chafa_canvas_draw_all_pixels(canvas_.get(), CHAFA_PIXEL_RGBA8_UNASSOCIATED, rgba_.data(), screen_width,
                                 screen_height, screen_width * 4);
    GString* printed = chafa_canvas_print(canvas_.get(), info_.get());
    const std::string_view picture(printed->str, printed->len);

    std::string out;
    // The first picture makes room for itself at the cursor, so that what
    // was written before the display started stays above it.
    if (!started_) {
      out += hide_cursor;
      out += reserve_rows();
      started_ = true;
    } else if (rows_below_top_ >= size_.rows) {
      // Once text below has pushed the picture's top out of view, the cells
      // cannot be reached again: the picture starts afresh under the text.
      if (column_ > 0) out += '\n';
      out += reserve_rows();
    }
    const std::string to_top = '\r' + cursor_move(rows_below_top_, 'A');
    const std::string back = cursor_move(column_, 'C');
    if (pixels_) {
      if (picture != printed_picture_) {
        out += to_top;
        out += save_cursor;
        out += picture;
        out += restore_cursor_and_reset_colours;
        out += cursor_move(rows_below_top_, 'B') + back;
        printed_picture_ = picture;
      }
    } else {
      // Only the rows that changed are printed again: a sweep changes a few.
      const std::vector<std::string_view> rows = rows_of(picture);
      printed_rows_.resize(rows.size());
      int at = -1;
      for (std::size_t i = 0; i < rows.size(); ++i) {
        if (rows[i] == printed_rows_[i]) continue;
        const int row = static_cast<int>(i);
        out += at < 0 ? to_top + cursor_move(row, 'B') : '\r' + cursor_move(row - at, 'B');
        out += rows[i];
        out += reset_colours;
        printed_rows_[i] = rows[i];
        at = row;
      }
      if (at >= 0) out += '\r' + cursor_move(rows_below_top_ - at, 'B') + back;
    }
    g_string_free(printed, TRUE);
    write_all(STDOUT_FILENO, out);
  }

  // The picture stays in the terminal above the closing screen.
  void leave_graphics() override {}
  bool has_own_input() const override { return false; }
  bool poll_key(int) override { return false; }

  // Only where the program reads the terminal's input: reports sent to a
  // terminal that no one reads would be echoed onto it as text.
  bool report_buttons(bool on) override {
    on = on && input_is_this_terminal();
    if (on != reporting_buttons_) write_all(STDOUT_FILENO, on ? button_reports_on : button_reports_off);
    reporting_buttons_ = on;
    return on;
  }

  int sweep_frame_ms() const override { return pixels_ ? pixel_frame_ms : symbol_frame_ms; }
  std::string_view restore_text() const override { return restore_when_gone; }

  // Follows the cursor through the console's text, with the terminal's line
  // wrapping, so that a redraw knows how far up the picture is.
  void note_text(std::string_view text) override {
    for (const char c : text) {
      if (c == '\n') {
        ++rows_below_top_;
        column_ = 0;
      } else if (c == '\r') {
        column_ = 0;
      } else if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) {  // not inside a UTF-8 sequence
        if (column_ == size_.columns) {
          ++rows_below_top_;
          column_ = 0;
        }
        ++column_;
      }
    }
  }

 private:
  // Scrolls the terminal as needed so that the picture's rows and the line
  // under them are on screen, and leaves the cursor on that line. Nothing of
  // the picture is in those rows yet.
  std::string reserve_rows() {
    rows_below_top_ = picture_rows_;
    column_ = 0;
    printed_rows_.clear();
    printed_picture_.clear();
    return std::string(static_cast<std::size_t>(picture_rows_), '\n');
  }

  ChafaPtr<ChafaTermInfo> info_;
  ChafaPtr<ChafaCanvas> canvas_;
  // What libchafa is handed for each channel level the terminal should show.
  ChannelLevels levels_;
  int picture_rows_;
  bool pixels_;
  TerminalSize size_;
  bool started_ = false;
  bool reporting_buttons_ = false;
  // The cursor, as rows below the picture's top row and a column.
  int rows_below_top_ = 0;
  int column_ = 0;
  // What the terminal shows: each row of symbols, or the whole graphic.
  std::vector<std::string> printed_rows_;
  std::string printed_picture_;
  std::array<std::uint8_t, screen_pixels * 4> rgba_{};
};

// Why the terminal cannot show the picture, or empty when it can.
std::string terminal_problem() {
  if (!::isatty(STDOUT_FILENO)) return "standard output is not a terminal";
  const char* term = std::getenv("TERM");
  if (term == nullptr || *term == '\0') return "TERM is not set";
  if (std::string_view(term) == "dumb") return "TERM is dumb, a terminal that shows text only";
  return {};
}

// Which side of the terminal is too short for the picture, and what it needs:
// "4 rows, fewer than the 6 the picture needs".
std::string too_few_cells(const TerminalSize& size) {
  const int columns_needed = smallest_picture_cells, rows_needed = smallest_picture_cells + rows_for_text;
  const bool narrow = size.columns < columns_needed, low = size.rows < rows_needed;
  if (narrow && low) {
    return std::to_string(size.columns) + " columns and " + std::to_string(size.rows) + " rows, fewer than the " +
           std::to_string(columns_needed) + " x " + std::to_string(rows_needed) + " the picture needs";
  }
  if (narrow) {
    return std::to_string(size.columns) + " columns, fewer than the " + std::to_string(columns_needed) +
           " the picture needs";
  }
  return std::to_string(size.rows) + " rows, fewer than the " + std::to_string(rows_needed) + " the picture needs";
}

}  // namespace

// Null when standard output is no terminal that can show the picture, with
// the reason in `message`; a backend that starts may leave a remark there.
// The terminal needs no title.
std::unique_ptr<DisplayBackend> start_module_backend(const char* /*title*/, std::string& message) {
  message = terminal_problem();
  if (!message.empty()) return nullptr;
  winsize reported{};
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &reported) != 0) {
    message = "the terminal does not tell its size";
    return nullptr;
  }
  const TerminalSize size{reported.ws_col, reported.ws_row, reported.ws_xpixel, reported.ws_ypixel};

  ChafaPtr<ChafaTermInfo> info(chafa_term_db_detect(chafa_term_db_get_default(), environ));
  if (!info) {
    message = "libchafa knows no terminal here";
    return nullptr;
  }
  const CanvasSize canvas_size = fit_canvas(size, graphics_of(info.get()));
  if (canvas_size.columns == 0) {
    message = "the terminal has " + std::to_string(size.columns) + " x " + std::to_string(size.rows) +
              " cells: " + too_few_cells(size);
    return nullptr;
  }
  const ColourChoice colours =
      choose_terminal_colours(std::getenv("CONVOLVER_TERMINAL_COLORS"), std::getenv("COLORTERM"), std::getenv("TERM"));
  message = colours.remark;
  // Sixel and kitty graphics carry their pixels' own colours.
  const bool pixels = canvas_size.graphics != TerminalGraphics::symbols;
  const ChafaCanvasMode mode = pixels ? CHAFA_CANVAS_MODE_TRUECOLOR : canvas_mode_for(colours);
  add_colour_sequences(info.get(), mode);

  ChafaPtr<ChafaCanvasConfig> config(chafa_canvas_config_new());
  chafa_canvas_config_set_geometry(config.get(), canvas_size.columns, canvas_size.rows);
  chafa_canvas_config_set_canvas_mode(config.get(), mode);
  chafa_canvas_config_set_pixel_mode(config.get(), pixel_mode_for(canvas_size.graphics));
  if (pixels) chafa_canvas_config_set_cell_geometry(config.get(), canvas_size.cell_width, canvas_size.cell_height);
  ChannelLevels levels = unchanged_levels();
  if (!pixels && (colours.colours == TerminalColours::indexed_16 || colours.colours == TerminalColours::none)) {
    // Mid grays as mixtures, cell by cell, of the few the terminal has: error
    // diffusion spreads what each cell misses over the next. libchafa's
    // preprocessing would stretch the contrast and make bands again.
    chafa_canvas_config_set_dither_mode(config.get(), CHAFA_DITHER_MODE_DIFFUSION);
    chafa_canvas_config_set_preprocessing_enabled(config.get(), FALSE);
    if (colours.colours == TerminalColours::indexed_16) levels = libchafa_levels(palette_for_term(std::getenv("TERM")));
  }
  // Block and line symbols, which every terminal font has, one cell wide.
  ChafaPtr<ChafaSymbolMap> symbols(chafa_symbol_map_new());
  chafa_symbol_map_add_by_tags(
      symbols.get(),
      static_cast<ChafaSymbolTags>(CHAFA_SYMBOL_TAG_BLOCK | CHAFA_SYMBOL_TAG_BORDER | CHAFA_SYMBOL_TAG_SPACE));
  chafa_symbol_map_remove_by_tags(symbols.get(),
                                  static_cast<ChafaSymbolTags>(CHAFA_SYMBOL_TAG_WIDE | CHAFA_SYMBOL_TAG_AMBIGUOUS));
  chafa_canvas_config_set_symbol_map(config.get(), symbols.get());

  ChafaPtr<ChafaCanvas> canvas(chafa_canvas_new(config.get()));
  if (!canvas) {
    message = "libchafa cannot make a picture of " + std::to_string(canvas_size.columns) + " x " +
              std::to_string(canvas_size.rows) + " cells";
    return nullptr;
  }
  return std::make_unique<TerminalDisplay>(std::move(info), std::move(canvas), levels, canvas_size, size);
}

}  // namespace convolver
