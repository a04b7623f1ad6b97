#include "dos/video.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "dos/machine.hpp"
#include "sys/diagnostic.hpp"
#include "sys/interrupt.hpp"
#include "sys/prefault.hpp"

namespace convolver {
namespace {

constexpr int text_rows = 25;

// True when the run's standard error writes to the same terminal as its
// standard output, so that its lines move the cursor under a picture shown
// there.
bool errors_share_the_terminal(const Machine& machine) {
  const int output = machine.console.output;
  struct stat out {};
  struct stat error {};
  return ::isatty(output) && ::fstat(output, &out) == 0 && ::fstat(machine.diagnostics.fd, &error) == 0 &&
         S_ISCHR(out.st_mode) && S_ISCHR(error.st_mode) && out.st_rdev == error.st_rdev;
}

}  // namespace

int set_video_mode(Machine& machine, int mode) {
  Video& video = machine.video;
  if (mode == video_mode_startup) {
    machine.diagnostics.listener = nullptr;
    video.presenter.reset();
    video.mode = video_mode_text;
    return text_rows;
  }
  if (mode != video_mode_13h) return 0;
  if (!video.presenter) {
    DisplayStart start = start_display(video.choice, video.title, machine.diagnostics);
    // A signal that ended the start ends the run, which says nothing of it.
    if (pending_interrupt() == 0) {
      for (const std::string& note : start.notes) print_diagnostic(machine.diagnostics, note);
    }
    if (!start.presenter) return 0;
    video.presenter = std::move(start.presenter);
    if (errors_share_the_terminal(machine)) {
      machine.diagnostics.listener = [&video](std::string_view line) {
        if (video.presenter) video.presenter->note_text(line);
      };
    }
  }
  video.mode = video_mode_13h;
  if (video.screen_used) {
    video.screen = Screen{};
  } else {
    prefault(&video.screen, sizeof video.screen);  // the picture is about to cover it
  }
  video.screen_used = true;
  video.presenter->show(video.screen);
  return text_rows;
}

void set_text_mode(Video& video) {
  video.mode = video_mode_text;
  if (video.presenter) video.presenter->leave_graphics();
}

VideoConfig query_video_config(const Video& video) {
  if (video.mode == video_mode_13h) {
    return VideoConfig{screen_width, screen_height, 256, video_mode_13h};
  }
  return VideoConfig{80, text_rows, 16, video_mode_text};
}

}  // namespace convolver
