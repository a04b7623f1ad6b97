#pragma once
// Our stand-in for the compiler's graphics routines over a VGA adapter: the
// video mode, the screen size, the drawing colour and single-pixel reads that
// clip to the 320 x 200 screen. Mode 13h shows the Screen on a display. The
// redraw writes the pixels that plot-pixel would plot straight into the
// Screen, a block at a time: plot by plot costs five times as long.

#include <cstdint>
#include <memory>
#include <string_view>

#include "display/display.hpp"
#include "display/presenter.hpp"
#include "picture/screen.hpp"
#include "sys/zeroed_block.hpp"

namespace convolver {

struct Machine;

inline constexpr int video_mode_13h = 0x13;
inline constexpr int video_mode_text = 0x03;
// Asks set_video_mode for the mode that was in effect when the program started.
inline constexpr int video_mode_startup = -1;

// The adapter's state and what shows it.
struct Video {
  // The display mode 13h starts, and the title it shows (the program's
  // name, a text that lives for the whole run).
  DisplayChoice choice;
  std::string_view title;
  int mode = video_mode_text;
  int colour = 15;
  // False until mode 13h is first set: the Screen and its colour table start
  // all 0, and are cleared only when they may have been drawn on.
  bool screen_used = false;
  // The display memory and colour table, handed out zeroed: no start-up code
  // clears them, and they are first touched when a picture is drawn.
  ZeroedBlock<Screen> screen_block;
  Screen& screen = *screen_block;
  // From mode 13h to the return to the start-up mode.
  std::unique_ptr<Presenter> presenter;
};

struct VideoConfig {
  std::int16_t width = 0;
  std::int16_t height = 0;
  std::int16_t colours = 0;
  std::int16_t mode = 0;
};

// Sets mode 13h (starting the display the choice names, with every pixel 0)
// or, with video_mode_startup, returns to the start-up text mode and stops
// the display. Returns the new mode's text rows, or 0 when the mode cannot
// be set (the display then stays as it was).
int set_video_mode(Machine& machine, int mode);

// Switches an active display to text mode 3, which clears it.
void set_text_mode(Video& video);

VideoConfig query_video_config(const Video& video);

// The colour index of (x, y), or -1 outside the screen.
inline int get_pixel(const Video& video, int x, int y) {
  if (!on_screen(x, y)) return -1;
  return video.screen.pixels[pixel_offset(x, y)];
}

// Sets the drawing colour (0..255; any other value becomes 255); returns the previous one.
inline int set_colour(Video& video, int colour) {
  const int previous = video.colour;
  video.colour = colour >= 0 && colour <= 255 ? colour : 255;
  return previous;
}

// The presenter that shows the Screen now, or null in text mode.
inline Presenter* graphics_display(const Video& video) {
  return video.mode == video_mode_13h ? video.presenter.get() : nullptr;
}

// Makes the display show the Screen as it is now.
inline void refresh_display(const Video& video) {
  if (Presenter* presenter = graphics_display(video)) presenter->show(video.screen);
}

}  // namespace convolver
