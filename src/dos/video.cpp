#include "dos/video.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "display/display.hpp"
#include "display/presenter.hpp"
#include "sys/diagnostic.hpp"
#include "sys/interrupt.hpp"
#include "sys/prefault.hpp"

namespace convolver {
namespace {

constexpr int text_rows = 25;

struct VideoState {
  int mode = video_mode_text;
  int colour = 15;
  // False until mode 13h is first set: the Screen and its colour table start
  // all 0, and are cleared only when they may have been drawn on.
  bool screen_used = false;
  Screen screen;
  // The program's name, which lives as long as the run.
  std::string_view title;
  std::unique_ptr<Presenter> display;
};

// Made at compile time, the Screen all 0 in zero-filled memory: no start-up
// code clears it, and its pages are first touched when a picture is drawn.
constinit VideoState video_state;

VideoState& video() { return video_state; }

// True when standard error writes to the same terminal as standard output,
// so that its lines move the cursor under a picture shown there.
bool errors_share_the_terminal() {
  struct stat out {};
  struct stat error {};
  return ::isatty(STDOUT_FILENO) && ::fstat(STDOUT_FILENO, &out) == 0 && ::fstat(STDERR_FILENO, &error) == 0 &&
         S_ISCHR(out.st_mode) && S_ISCHR(error.st_mode) && out.st_rdev == error.st_rdev;
}

std::string_view requested_backend() {
  const char* request = std::getenv("CONVOLVER_DISPLAY");
  return request != nullptr ? request : "";
}

}  // namespace

void set_display_title(std::string_view title) { video().title = title; }

int set_video_mode(int mode) {
  VideoState& state = video();
  if (mode == video_mode_startup) {
    set_diagnostic_listener(nullptr);
    state.display.reset();
    state.mode = video_mode_text;
    return text_rows;
  }
  if (mode != video_mode_13h) return 0;
  if (!state.display) {
    DisplayStart start = start_display(requested_backend(), state.title);
    // A signal that ended the start ends the run, which says nothing of it.
    if (pending_interrupt() == 0) {
      for (const std::string& note : start.notes) print_diagnostic(note);
    }
    if (!start.display) return 0;
    state.display = std::move(start.display);
    if (errors_share_the_terminal()) set_diagnostic_listener(&note_console_text);
  }
  state.mode = video_mode_13h;
  if (state.screen_used) {
    state.screen = Screen{};
  } else {
    prefault(&state.screen, sizeof state.screen);  // the picture is about to cover it
  }
  state.screen_used = true;
  state.display->show(state.screen);
  return text_rows;
}

void use_display(std::unique_ptr<Presenter> display) { video().display = std::move(display); }

void set_text_mode() {
  VideoState& state = video();
  state.mode = video_mode_text;
  if (state.display) state.display->leave_graphics();
}

int current_video_mode() { return video().mode; }

VideoConfig query_video_config() {
  if (video().mode == video_mode_13h) {
    return VideoConfig{screen_width, screen_height, 256, video_mode_13h};
  }
  return VideoConfig{80, text_rows, 16, video_mode_text};
}

int get_pixel(int x, int y) {
  if (!on_screen(x, y)) return -1;
  return video().screen.pixels[pixel_offset(x, y)];
}

int set_colour(int colour) {
  VideoState& state = video();
  const int previous = state.colour;
  state.colour = colour >= 0 && colour <= 255 ? colour : 255;
  return previous;
}

int plot_pixel(int x, int y) {
  if (!on_screen(x, y)) return -1;
  VideoState& state = video();
  std::uint8_t& pixel = state.screen.pixels[pixel_offset(x, y)];
  const int previous = pixel;
  pixel = static_cast<std::uint8_t>(state.colour);
  return previous;
}

Screen& screen_memory() { return video().screen; }

void refresh_display() {
  VideoState& state = video();
  if (state.display && state.mode == video_mode_13h) state.display->show(state.screen);
}

DisplayKeyWait::DisplayKeyWait() {
  VideoState& state = video();
  if (state.display && state.mode == video_mode_13h) state.display->begin_key_wait(state.screen);
}

DisplayKeyWait::~DisplayKeyWait() {
  VideoState& state = video();
  if (state.display) state.display->end_key_wait();
}

bool display_reports_buttons() {
  const VideoState& state = video();
  return state.display && state.display->reports_buttons();
}

void display_button(bool held) {
  VideoState& state = video();
  if (state.display) state.display->hold_button(held);
}

void note_console_text(std::string_view text) {
  VideoState& state = video();
  if (state.display) state.display->note_text(text);
}

bool display_has_own_input() {
  const VideoState& state = video();
  return state.display && state.display->has_own_input();
}

int display_end_fd() {
  const VideoState& state = video();
  return state.display ? state.display->end_fd() : -1;
}

bool poll_display_key(int timeout_ms) {
  VideoState& state = video();
  return state.display && state.display->poll_key(timeout_ms);
}

}  // namespace convolver
