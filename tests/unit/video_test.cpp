/*
 * Drives a Machine's screen through mode sets, direct pixel writes and a redraw, then reads the
 * outcome back with get_pixel or from the notes of a recording display. Setting mode 13h must
 * succeed, with a non-zero return, before a test draws; it gives a cleared 320 x 200 screen. The
 * start-up mode ends the use of the screen and leaves the machine in text mode. Screen, colour,
 * kit settings and diagnostics all hang off the Machine, so each test builds its own.
 */
#include "dos/video.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "display/presenter.hpp"
#include "dos/machine.hpp"
#include "picture/result_image.hpp"
#include "run/redraw.hpp"
#include "run/run_sequence.hpp"

namespace convolver {
namespace {

TEST(Video, ModeSetClearsAndPixelsClipToTheScreen) {
  Machine machine;
  ASSERT_EQ(set_video_mode(machine, video_mode_13h), 25);
  EXPECT_EQ(get_pixel(machine.video, 0, 0), 0);
  // Outside the screen the answer is -1, which no pixel can hold, so it can't be mistaken for
  // colour 0.
  EXPECT_EQ(get_pixel(machine.video, 320, 0), -1);
  EXPECT_EQ(get_pixel(machine.video, 0, 200), -1);
  EXPECT_EQ(get_pixel(machine.video, -1, 5), -1);
  machine.video.screen.pixels[pixel_offset(319, 199)] = 42;
  EXPECT_EQ(get_pixel(machine.video, 319, 199), 42);
  EXPECT_EQ(set_colour(machine.video, 42), 15);
  // set_colour returns the colour it replaces, so each call checks the one before. The 300 is held
  // at 255, as the next line shows; wrapping to a byte would have given 44.
  EXPECT_EQ(set_colour(machine.video, 300), 42);
  EXPECT_EQ(set_colour(machine.video, 7), 255);
  const VideoConfig config = query_video_config(machine.video);
  EXPECT_EQ(config.width, 320);
  EXPECT_EQ(config.height, 200);
  // Setting the same mode again must still clear the screen: the 42 in the last corner becomes 0.
  ASSERT_EQ(set_video_mode(machine, video_mode_13h), 25);
  EXPECT_EQ(get_pixel(machine.video, 319, 199), 0);
  EXPECT_EQ(set_video_mode(machine, video_mode_startup), 25);
  EXPECT_EQ(machine.video.mode, video_mode_text);
}

// Each run's machine is its own: what one draws, selects or lends, another
// never sees.
TEST(Machine, TwoMachinesShareNothing) {
  Machine first;
  Machine second;
  ASSERT_NE(set_video_mode(first, video_mode_13h), 0);
  first.video.screen.pixels[pixel_offset(5, 5)] = 77;
  set_colour(first.video, 3);
  std::vector<std::uint8_t> block(4096);
  ASSERT_EQ(set_work_buffer(first.kit, block.data(), 4096), KitStatus::ok);
  ASSERT_EQ(select_display(first.kit, 3), KitStatus::ok);
  set_diagnostic_name(first.diagnostics, "FLOATMIX");

  EXPECT_EQ(second.video.mode, video_mode_text);
  EXPECT_EQ(second.video.presenter, nullptr);
  ASSERT_NE(set_video_mode(second, video_mode_13h), 0);
  EXPECT_EQ(get_pixel(second.video, 5, 5), 0);
  // Still the initial 15, although the first machine now draws in 3.
  EXPECT_EQ(set_colour(second.video, 0), 15);
  EXPECT_NE(second.kit.work_buffer.data(), block.data());
  EXPECT_EQ(second.kit.display_type, display_type_vga_320x200x256);
  EXPECT_EQ(second.diagnostics.name, "convolver");
  // The name is stored in lower case.
  EXPECT_EQ(first.diagnostics.name, "floatmix");
  set_video_mode(first, video_mode_startup);
  set_video_mode(second, video_mode_startup);
}

TEST(Video, UnknownDisplayBackendFailsTheModeSet) {
  // An unknown display name does not stop the Machine from being built; it shows up as a 0 from
  // the mode set, with the mode left as text.
  Machine machine(settings_asking_for("no-such-display"));
  EXPECT_EQ(set_video_mode(machine, video_mode_13h), 0);
  EXPECT_EQ(machine.video.mode, video_mode_text);
}

TEST(Redraw, EveryPixelTakesItsResultByteAndTheColourTableStays) {
  Machine machine;
  ResultImage result{};
  // The outermost pixels stay 0 from the initialiser. Inside, the cast keeps the low byte: at
  // (318, 198) the exclusive or is 504, stored as 248.
  for (int x = 1; x < 319; ++x)
    for (int y = 1; y < 199; ++y) result.at(x, y) = static_cast<std::uint8_t>(x ^ y);
  // The whole screen, and areas that are no whole number of the redraw's
  // blocks or narrower than one: only the area's pixels change.
  for (const auto& [width, height] : {std::pair{320, 200}, {35, 17}, {5, 3}, {16, 200}}) {
    ASSERT_NE(set_video_mode(machine, video_mode_13h), 0);
    machine.video.screen.pixels.fill(9);
    machine.video.screen.colours[5] = Rgb{1, 2, 3};
    redraw_result(machine, static_cast<std::int16_t>(width), static_cast<std::int16_t>(height), result);
    for (int y = 0; y < 200; ++y) {
      for (int x = 0; x < 320; ++x) {
        // With the 35 x 17 area, (34, 16) must hold 34 ^ 16 = 50, while (35, 16) keeps the 9
        // filled in beforehand.
        const int expected = x >= width || y >= height ? 9 : result.at(x, y);
        ASSERT_EQ(get_pixel(machine.video, x, y), expected) << width << "x" << height << " at " << x << "," << y;
      }
    }
    EXPECT_EQ(get_pixel(machine.video, 0, 0), 0);  // the frame the pass never writes
    EXPECT_EQ(machine.video.screen.colours[5], (Rgb{1, 2, 3}));
    set_video_mode(machine, video_mode_startup);
  }
}

// A display that notes what it is told, and its end.
class NotingBackend final : public DisplayBackend {
 public:
  explicit NotingBackend(std::vector<std::string>& notes) : notes_(notes) {}
  ~NotingBackend() override { notes_.push_back("stopped"); }
  void show(const Screen&) override { notes_.push_back("show"); }
  void leave_graphics() override { notes_.push_back("text mode"); }
  bool has_own_input() const override { return false; }
  bool poll_key(int) override { return false; }
  void note_text(std::string_view) override {}

 private:
  std::vector<std::string>& notes_;
};

// The end of the screen use switches the kit to text mode, which clears the
// display, before the start-up mode stops it.
TEST(ScreenUse, EndsThroughTextModeBeforeTheStartUpMode) {
  // Declared before the machine so that it is destroyed after it: the display holds a reference
  // and writes a last note from its destructor.
  std::vector<std::string> notes;
  Machine machine;
  machine.video.presenter = std::make_unique<Presenter>(std::make_unique<NotingBackend>(notes), 0);
  {
    ScreenUse screen_use(machine);
    ASSERT_EQ(set_video_mode(machine, video_mode_13h), 25);
    screen_use.mark_started();
  }
  // The machine is still alive here, so "stopped" proves that the end of the inner block destroyed
  // the display, not the machine's own destructor.
  EXPECT_EQ(notes, (std::vector<std::string>{"show", "text mode", "stopped"}));
  EXPECT_EQ(machine.video.mode, video_mode_text);
}

}  // namespace
}  // namespace convolver
