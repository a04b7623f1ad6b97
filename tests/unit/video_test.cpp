#include "dos/video.hpp"

#include <gtest/gtest.h>

#include "picture/result_image.hpp"
#include "run/picture_steps.hpp"

namespace convolver {
namespace {

TEST(Video, ModeSetClearsAndPixelsClipToTheScreen) {
  ASSERT_EQ(set_video_mode(video_mode_13h), 25);
  EXPECT_EQ(get_pixel(0, 0), 0);
  EXPECT_EQ(get_pixel(320, 0), -1);
  EXPECT_EQ(get_pixel(0, 200), -1);
  EXPECT_EQ(get_pixel(-1, 5), -1);
  set_colour(42);
  EXPECT_EQ(plot_pixel(319, 199), 0);
  EXPECT_EQ(get_pixel(319, 199), 42);
  EXPECT_EQ(plot_pixel(320, 5), -1);
  EXPECT_EQ(set_colour(300), 42);
  EXPECT_EQ(set_colour(7), 255);
  const VideoConfig config = query_video_config();
  EXPECT_EQ(config.width, 320);
  EXPECT_EQ(config.height, 200);
  ASSERT_EQ(set_video_mode(video_mode_13h), 25);
  EXPECT_EQ(get_pixel(319, 199), 0);
  EXPECT_EQ(set_video_mode(video_mode_startup), 25);
  EXPECT_EQ(current_video_mode(), video_mode_text);
}

TEST(Video, UnknownDisplayBackendFailsTheModeSet) {
  ::setenv("CONVOLVER_DISPLAY", "no-such-display", 1);
  EXPECT_EQ(set_video_mode(video_mode_13h), 0);
  EXPECT_EQ(current_video_mode(), video_mode_text);
  ::unsetenv("CONVOLVER_DISPLAY");
}

TEST(Redraw, EveryPixelTakesItsResultByteAndTheColourTableStays) {
  ASSERT_NE(set_video_mode(video_mode_13h), 0);
  screen_memory().pixels.fill(9);
  screen_memory().colours[5] = Rgb{1, 2, 3};
  ResultImage result{};
  for (int x = 1; x < 319; ++x)
    for (int y = 1; y < 199; ++y) result.at(x, y) = static_cast<std::uint8_t>(x ^ y);
  redraw_result(320, 200, result);
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) {
      const bool frame = x == 0 || y == 0 || x == 319 || y == 199;
      ASSERT_EQ(get_pixel(x, y), frame ? 0 : (x ^ y) & 0xFF) << x << "," << y;
    }
  }
  EXPECT_EQ(screen_memory().colours[5], (Rgb{1, 2, 3}));
  set_video_mode(video_mode_startup);
}

}  // namespace
}  // namespace convolver
