#pragma once
// Our stand-in for the compiler's graphics routines over a VGA adapter: the
// video mode, the screen size, and single-pixel reads and plots that clip to
// the 320 x 200 screen. Mode 13h shows the Screen on a display backend.

#include <cstdint>
#include <memory>
#include <string_view>

#include "picture/screen.hpp"

namespace convolver {

class Presenter;

inline constexpr int video_mode_13h = 0x13;
inline constexpr int video_mode_text = 0x03;
// Asks set_video_mode for the mode that was in effect when the program started.
inline constexpr int video_mode_startup = -1;

struct VideoConfig {
  std::int16_t width = 0;
  std::int16_t height = 0;
  std::int16_t colours = 0;
  std::int16_t mode = 0;
};

// The title a backend shows for this program (a window's title bar): a
// text that lives for the whole run, such as the program's name.
void set_display_title(std::string_view title);

// Sets mode 13h (starting the display backend chosen by CONVOLVER_DISPLAY, with
// every pixel 0) or, with video_mode_startup, returns to the start-up text
// mode and stops the backend. Returns the new mode's text rows, or 0 when the
// mode cannot be set (the display then stays as it was).
int set_video_mode(int mode);

// The display the next set_video_mode(video_mode_13h) uses in place of the
// one CONVOLVER_DISPLAY names: a stand-in that sees what the display is told.
void use_display(std::unique_ptr<Presenter> display);

// Switches an active display to text mode 3, which clears it.
void set_text_mode();

int current_video_mode();
VideoConfig query_video_config();

// The colour index of (x, y), or -1 outside the screen.
int get_pixel(int x, int y);
// Sets the drawing colour (0..255; any other value becomes 255); returns the previous one.
int set_colour(int colour);
// Draws (x, y) in the drawing colour; returns its previous index, or -1 outside the screen.
int plot_pixel(int x, int y);

// The display memory and colour table, for the kit's bulk transfers.
Screen& screen_memory();

// Makes the backend show the Screen as it is now.
void refresh_display();

// A key wait, for as long as the object lives: the display shows the Screen,
// sweeping in a picture it has not shown yet (a key or a signal cuts the
// sweep short), and a held pointer button shows the picture the sweep
// replaced.
class DisplayKeyWait {
 public:
  DisplayKeyWait();
  ~DisplayKeyWait();
  DisplayKeyWait(const DisplayKeyWait&) = delete;
  DisplayKeyWait& operator=(const DisplayKeyWait&) = delete;
};

// True while the terminal reports pointer buttons on standard input, as
// "ESC [ < button ; column ; row" and M (pressed) or m (released).
bool display_reports_buttons();
// A pointer button reported on the terminal went down (held) or up.
void display_button(bool held);

// Tells the backend what the console printed (a terminal view keeps track of
// the cursor below its picture).
void note_console_text(std::string_view text);

// Handles the backend's own input during a key wait; see DisplayBackend.
// When display_end_fd (-1 for none) turns readable, the backend's process has
// ended: a poll_display_key then finds that out, and the run goes on without
// the display.
bool display_has_own_input();
int display_end_fd();
bool poll_display_key(int timeout_ms);

}  // namespace convolver
