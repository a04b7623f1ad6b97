#include "display/terminal/terminal_display.hpp"

#include <chafa.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "display/environment.hpp"
#include "picture/shown_colour.hpp"
#include "sys/write_all.hpp"

extern char** environ;

namespace convolver {
namespace {

// Mode 13h filled a 4:3 monitor.
constexpr int shown_width = 320;
constexpr int shown_height = 240;
// Rows kept free under the picture: the messages' line and one more.
constexpr int rows_for_text = 2;
constexpr int smallest_picture_cells = 4;

constexpr std::string_view hide_cursor = "\033[?25l";
constexpr std::string_view show_cursor_and_reset_colours = "\033[0m\033[?25h";
constexpr std::string_view save_cursor = "\0337";
constexpr std::string_view restore_cursor_and_reset_colours = "\0338\033[0m";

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

// The graphics the terminal understands; pixel graphics need the size of a
// character cell in pixels.
ChafaPixelMode pixel_mode_for(const ChafaTermInfo* info, const winsize& size) {
  if (size.ws_xpixel == 0 || size.ws_ypixel == 0) return CHAFA_PIXEL_MODE_SYMBOLS;
  if (chafa_term_info_have_seq(info, CHAFA_TERM_SEQ_BEGIN_KITTY_IMMEDIATE_IMAGE_V1)) return CHAFA_PIXEL_MODE_KITTY;
  if (chafa_term_info_have_seq(info, CHAFA_TERM_SEQ_BEGIN_SIXELS)) return CHAFA_PIXEL_MODE_SIXELS;
  return CHAFA_PIXEL_MODE_SYMBOLS;
}

// Terminal databases undersell colour: tmux-256color, screen and xterm have
// no direct-colour entries, yet those terminals take 24-bit colours (tmux
// keeps them and maps them to what the outer terminal has). The picture is
// drawn in 24-bit colour everywhere, with the standard sequences.
void add_direct_colour(ChafaTermInfo* info) {
  ChafaTermInfo* standard = chafa_term_db_get_fallback_info(chafa_term_db_get_default());
  for (const ChafaTermSeq seq :
       {CHAFA_TERM_SEQ_SET_COLOR_FG_DIRECT, CHAFA_TERM_SEQ_SET_COLOR_BG_DIRECT, CHAFA_TERM_SEQ_SET_COLOR_FGBG_DIRECT}) {
    if (!chafa_term_info_have_seq(info, seq))
      chafa_term_info_set_seq(info, seq, chafa_term_info_get_seq(standard, seq), nullptr);
  }
  chafa_term_info_unref(standard);
}

class TerminalDisplay final : public DisplayBackend {
 public:
  TerminalDisplay(ChafaPtr<ChafaTermInfo> info, ChafaPtr<ChafaCanvas> canvas, int picture_rows, winsize size)
      : info_(std::move(info)), canvas_(std::move(canvas)), picture_rows_(picture_rows), size_(size) {
    write_all(STDOUT_FILENO, std::string(hide_cursor) + reserve_rows());
  }
  ~TerminalDisplay() override { write_all(STDOUT_FILENO, show_cursor_and_reset_colours); }
  TerminalDisplay(const TerminalDisplay&) = delete;
  TerminalDisplay& operator=(const TerminalDisplay&) = delete;

  void show(const Screen& screen) override {
    for (std::size_t i = 0; i < screen_pixels; ++i) {
      const std::uint32_t rgb = shown_rgb(screen.colours, screen.pixels[i]);
      rgba_[4 * i] = static_cast<std::uint8_t>(rgb >> 16);
      rgba_[4 * i + 1] = static_cast<std::uint8_t>(rgb >> 8);
      rgba_[4 * i + 2] = static_cast<std::uint8_t>(rgb);
      rgba_[4 * i + 3] = 0xFF;
    }
    chafa_canvas_draw_all_pixels(canvas_.get(), CHAFA_PIXEL_RGBA8_UNASSOCIATED, rgba_.data(), screen_width,
                                 screen_height, screen_width * 4);
    GString* picture = chafa_canvas_print(canvas_.get(), info_.get());

    std::string out;
    // Once text below has pushed the picture's top out of view, the cells
    // cannot be reached again: the picture starts afresh under the text.
    if (rows_below_top_ >= size_.ws_row) {
      if (column_ > 0) out += '\n';
      out += reserve_rows();
    }
    out += '\r' + cursor_move(rows_below_top_, 'A');
    out += save_cursor;
    out.append(picture->str, picture->len);
    out += restore_cursor_and_reset_colours;
    out += cursor_move(rows_below_top_, 'B') + cursor_move(column_, 'C');
    g_string_free(picture, TRUE);
    write_all(STDOUT_FILENO, out);
  }

  // The picture stays in the terminal above the closing screen.
  void leave_graphics() override {}
  bool has_own_input() const override { return false; }
  bool poll_key(int) override { return false; }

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
        if (column_ == size_.ws_col) {
          ++rows_below_top_;
          column_ = 0;
        }
        ++column_;
      }
    }
  }

 private:
  // Scrolls the terminal as needed so that the picture's rows and the line
  // under them are on screen, and leaves the cursor on that line.
  std::string reserve_rows() {
    rows_below_top_ = picture_rows_;
    column_ = 0;
    return std::string(static_cast<std::size_t>(picture_rows_), '\n');
  }

  ChafaPtr<ChafaTermInfo> info_;
  ChafaPtr<ChafaCanvas> canvas_;
  int picture_rows_;
  winsize size_;
  // The cursor, as rows below the picture's top row and a column.
  int rows_below_top_ = 0;
  int column_ = 0;
  std::array<std::uint8_t, screen_pixels * 4> rgba_{};
};

}  // namespace

std::unique_ptr<DisplayBackend> start_terminal_display() {
  if (!output_is_capable_terminal()) return nullptr;
  winsize size{};
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0) return nullptr;
  if (size.ws_col < smallest_picture_cells || size.ws_row < smallest_picture_cells + rows_for_text) return nullptr;

  ChafaPtr<ChafaTermInfo> info(chafa_term_db_detect(chafa_term_db_get_default(), environ));
  if (!info) return nullptr;
  const ChafaPixelMode pixel_mode = pixel_mode_for(info.get(), size);
  add_direct_colour(info.get());

  // The font's shape decides how many cells give the 4:3 picture; cells are
  // about twice as tall as wide when the terminal does not say.
  const bool cell_size_known = size.ws_xpixel != 0 && size.ws_ypixel != 0;
  const int cell_width = cell_size_known ? size.ws_xpixel / size.ws_col : 1;
  const int cell_height = cell_size_known ? size.ws_ypixel / size.ws_row : 2;
  int columns = size.ws_col;
  int rows = size.ws_row - rows_for_text;
  chafa_calc_canvas_geometry(shown_width, shown_height, &columns, &rows,
                             static_cast<float>(cell_width) / static_cast<float>(cell_height), TRUE, FALSE);
  columns = std::max(columns, 1);
  rows = std::max(rows, 1);

  ChafaPtr<ChafaCanvasConfig> config(chafa_canvas_config_new());
  chafa_canvas_config_set_geometry(config.get(), columns, rows);
  chafa_canvas_config_set_canvas_mode(config.get(), CHAFA_CANVAS_MODE_TRUECOLOR);
  chafa_canvas_config_set_pixel_mode(config.get(), pixel_mode);
  if (pixel_mode != CHAFA_PIXEL_MODE_SYMBOLS)
    chafa_canvas_config_set_cell_geometry(config.get(), cell_width, cell_height);
  // Block and line symbols, which every terminal font has, one cell wide.
  ChafaPtr<ChafaSymbolMap> symbols(chafa_symbol_map_new());
  chafa_symbol_map_add_by_tags(
      symbols.get(),
      static_cast<ChafaSymbolTags>(CHAFA_SYMBOL_TAG_BLOCK | CHAFA_SYMBOL_TAG_BORDER | CHAFA_SYMBOL_TAG_SPACE));
  chafa_symbol_map_remove_by_tags(symbols.get(),
                                  static_cast<ChafaSymbolTags>(CHAFA_SYMBOL_TAG_WIDE | CHAFA_SYMBOL_TAG_AMBIGUOUS));
  chafa_canvas_config_set_symbol_map(config.get(), symbols.get());

  ChafaPtr<ChafaCanvas> canvas(chafa_canvas_new(config.get()));
  if (!canvas) return nullptr;
  return std::make_unique<TerminalDisplay>(std::move(info), std::move(canvas), rows, size);
}

}  // namespace convolver
