#include "display/presenter.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <vector>

#include "sys/interrupt.hpp"

namespace convolver {
namespace {

// Records what it is given to show, and plays a window's input.
struct Recorder {
  std::vector<Screen> shown;
  bool own_input = false;
  int polls_until_key = -1;  // the poll_key call that sees a key, counting down
  bool button = false;
  std::vector<bool> reports;
};

class RecordingBackend final : public DisplayBackend {
 public:
  explicit RecordingBackend(Recorder& recorder) : recorder_(recorder) {}
  void show(const Screen& screen) override { recorder_.shown.push_back(screen); }
  void leave_graphics() override {}
  bool has_own_input() const override { return recorder_.own_input; }
  bool poll_key(int) override { return recorder_.polls_until_key >= 0 && recorder_.polls_until_key-- == 0; }
  void note_text(std::string_view) override {}
  bool button_held() const override { return recorder_.button; }
  bool report_buttons(bool on) override {
    recorder_.reports.push_back(on);
    return on;
  }
  int sweep_frame_ms() const override { return 1; }

 private:
  Recorder& recorder_;
};

Screen filled(std::uint8_t index) {
  Screen screen;
  screen.pixels.fill(index);
  screen.colours[index] = Rgb{index, index, index};
  return screen;
}

// The row where a frame turns from `top` to `bottom`, or -1 when it is not
// one run of `top` rows above one run of `bottom` rows.
int boundary(const Screen& frame, std::uint8_t top, std::uint8_t bottom) {
  int rows_of_top = 0;
  while (rows_of_top < screen_height && frame.pixels[pixel_offset(0, rows_of_top)] == top) ++rows_of_top;
  for (int y = 0; y < screen_height; ++y) {
    for (int x = 0; x < screen_width; ++x) {
      if (frame.pixels[pixel_offset(x, y)] != (y < rows_of_top ? top : bottom)) return -1;
    }
  }
  return rows_of_top;
}

// Standard input replaced for one test: with end of input, or a pipe.
class StandardInput {
 public:
  StandardInput() : saved_(::dup(STDIN_FILENO)) {}
  ~StandardInput() {
    ::dup2(saved_, STDIN_FILENO);
    ::close(saved_);
    if (writer_ >= 0) ::close(writer_);
  }
  void at_end() {
    const int null = ::open("/dev/null", O_RDONLY);
    ::dup2(null, STDIN_FILENO);
    ::close(null);
  }
  // A pipe that stays open; returns its writing end.
  int pipe() {
    int ends[2];
    EXPECT_EQ(::pipe(ends), 0);
    ::dup2(ends[0], STDIN_FILENO);
    ::close(ends[0]);
    writer_ = ends[1];
    return writer_;
  }

 private:
  int saved_;
  int writer_ = -1;
};

const Screen blank = filled(0);
const Screen loaded = filled(1);
const Screen result = filled(2);

// A presenter that has shown the mode set's blank screen and the loaded picture.
Presenter with_loaded_picture(Recorder& recorder, int sweep_ms) {
  Presenter presenter(std::make_unique<RecordingBackend>(recorder), sweep_ms);
  presenter.show(blank);
  presenter.show(loaded);
  return presenter;
}

TEST(Presenter, TheLoadedPictureComesAtOnceAndTheResultSweepsInDownwardsAtTheKeyWait) {
  StandardInput input;
  input.at_end();  // end of input does not end the sweep
  Recorder recorder;
  Presenter presenter = with_loaded_picture(recorder, 200);
  ASSERT_EQ(recorder.shown.size(), 2u);
  EXPECT_EQ(recorder.shown.back().pixels, loaded.pixels);
  // The redraw changes the Screen: the display keeps the loaded picture until the wait.
  presenter.show(result);
  EXPECT_EQ(recorder.shown.back().pixels, loaded.pixels);

  recorder.shown.clear();
  presenter.begin_key_wait(result);
  ASSERT_GE(recorder.shown.size(), 3u);
  int previous = 0;
  for (std::size_t i = 0; i + 1 < recorder.shown.size(); ++i) {
    const int row = boundary(recorder.shown[i], 2, 1);
    ASSERT_GE(row, previous) << "frame " << i << " is not result rows above loaded rows, moving down";
    previous = row;
  }
  EXPECT_GT(previous, screen_height / 2) << "the sweep stopped early";
  EXPECT_EQ(recorder.shown.back().pixels, result.pixels);
  EXPECT_EQ(recorder.shown.back().colours, result.colours);
  presenter.end_key_wait();
}

TEST(Presenter, WithoutASweepTheResultComesAtOnce) {
  Recorder recorder;
  Presenter presenter = with_loaded_picture(recorder, 0);
  presenter.show(result);
  EXPECT_EQ(recorder.shown.back().pixels, result.pixels);
  const std::size_t shows = recorder.shown.size();
  presenter.begin_key_wait(result);
  EXPECT_EQ(recorder.shown.size(), shows + 1);
  EXPECT_EQ(recorder.shown.back().pixels, result.pixels);
}

TEST(Presenter, AKeyOnStandardInputEndsTheSweepAndIsLeftForTheWait) {
  StandardInput input;
  ASSERT_EQ(::write(input.pipe(), "x", 1), 1);
  Recorder recorder;
  Presenter presenter = with_loaded_picture(recorder, 600000);
  presenter.begin_key_wait(result);  // would take ten minutes
  EXPECT_EQ(recorder.shown.back().pixels, result.pixels);
  char key = 0;
  EXPECT_EQ(::read(STDIN_FILENO, &key, 1), 1);
  EXPECT_EQ(key, 'x');
}

TEST(Presenter, AKeyInTheWindowEndsTheSweepAndAnswersTheWait) {
  StandardInput input;
  input.pipe();
  Recorder recorder;
  recorder.own_input = true;
  recorder.polls_until_key = 2;
  Presenter presenter = with_loaded_picture(recorder, 600000);
  presenter.begin_key_wait(result);
  EXPECT_EQ(recorder.shown.back().pixels, result.pixels);
  EXPECT_TRUE(presenter.poll_key(0));
  EXPECT_FALSE(presenter.poll_key(0));
}

TEST(Presenter, ASignalEndsTheSweep) {
  StandardInput input;
  input.pipe();
  Recorder recorder;
  Presenter presenter = with_loaded_picture(recorder, 600000);
  const InterruptGuard interrupts;
  std::raise(SIGTERM);
  presenter.begin_key_wait(result);
  EXPECT_EQ(pending_interrupt(), SIGTERM);
  EXPECT_EQ(recorder.shown.back().pixels, result.pixels);
}

// Only in the key waits after the sweep; the terminal reports buttons only
// for those waits.
TEST(Presenter, AHeldButtonShowsThePictureTheSweepReplaced) {
  StandardInput input;
  input.at_end();
  Recorder recorder;
  Presenter presenter = with_loaded_picture(recorder, 0);
  presenter.begin_key_wait(loaded);  // a load failure's wait, before the redraw
  EXPECT_FALSE(presenter.reports_buttons());
  presenter.hold_button(true);
  EXPECT_EQ(recorder.shown.back().pixels, loaded.pixels);
  presenter.end_key_wait();
  EXPECT_TRUE(recorder.reports.empty());

  presenter.show(result);
  presenter.begin_key_wait(result);
  EXPECT_TRUE(presenter.reports_buttons());
  presenter.hold_button(true);
  EXPECT_EQ(recorder.shown.back().pixels, loaded.pixels);
  presenter.hold_button(false);
  EXPECT_EQ(recorder.shown.back().pixels, result.pixels);
  // The window's own button, seen when its events are polled.
  recorder.button = true;
  presenter.poll_key(0);
  EXPECT_EQ(recorder.shown.back().pixels, loaded.pixels);
  // The end of the wait shows the result again and stops the reports.
  presenter.end_key_wait();
  EXPECT_EQ(recorder.shown.back().pixels, result.pixels);
  EXPECT_EQ(recorder.reports, (std::vector<bool>{true, false}));
  EXPECT_FALSE(presenter.reports_buttons());
}

}  // namespace
}  // namespace convolver
