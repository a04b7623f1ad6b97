// The window backend on SDL's dummy video driver: no X server needed, and the
// renderer reads back exactly what the window would show.

#include "display/window/window_display.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <vector>

namespace convolver {
namespace {

// A VGA monitor shows a 6-bit component v as the 8-bit v << 2 | v >> 4.
constexpr std::uint32_t expected_colour(Rgb entry) {
  const auto eight = [](std::uint8_t v) { return std::uint32_t{static_cast<std::uint8_t>(v << 2 | v >> 4)}; };
  return 0xFF000000u | eight(entry.red) << 16 | eight(entry.green) << 8 | eight(entry.blue);
}

struct Frame {
  int width = 0, height = 0;
  std::vector<std::uint32_t> pixels;
  std::uint32_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y * width + x)]; }
};

// What the window shows: on the dummy driver the software renderer draws
// into the window's own surface, which the test reads as it was presented.
Frame read_frame(const WindowDisplay& display) {
  SDL_Surface* surface = SDL_GetWindowSurface(display.window());
  Frame frame{surface->w, surface->h, {}};
  frame.pixels.resize(static_cast<std::size_t>(frame.width * frame.height));
  SDL_ConvertPixels(frame.width, frame.height, surface->format->format, surface->pixels, surface->pitch,
                    SDL_PIXELFORMAT_ARGB8888, frame.pixels.data(), frame.width * 4);
  return frame;
}

// A picture with single-pixel detail in every direction and a colour table
// that reaches both ends of the 6-bit range.
Screen test_screen() {
  Screen screen;
  for (int y = 0; y < screen_height; ++y)
    for (int x = 0; x < screen_width; ++x) screen.pixels[pixel_offset(x, y)] = static_cast<std::uint8_t>(x ^ (y * 3));
  for (int i = 0; i < 256; ++i) {
    screen.colours[static_cast<std::size_t>(i)] =
        Rgb{static_cast<std::uint8_t>(i & 63), static_cast<std::uint8_t>((i * 7) & 63),
            static_cast<std::uint8_t>(63 - (i & 63))};
  }
  return screen;
}

// Every Screen pixel, looked up at the centre of its block in a picture
// area of `width` x `height` window pixels whose top-left is (left, top).
void expect_screen_shown(const Frame& frame, const Screen& screen, int left, int top, int width, int height) {
  int wrong = 0;
  for (int y = 0; y < screen_height; ++y) {
    for (int x = 0; x < screen_width; ++x) {
      const int wx = left + static_cast<int>((x + 0.5) * width / screen_width);
      const int wy = top + static_cast<int>((y + 0.5) * height / screen_height);
      const std::uint8_t index = screen.pixels[pixel_offset(x, y)];
      if (frame.at(wx, wy) != expected_colour(screen.colours[index]) && ++wrong <= 5) {
        ADD_FAILURE() << "pixel " << x << "," << y << " shown as " << std::hex << frame.at(wx, wy);
      }
    }
  }
  EXPECT_EQ(wrong, 0);
}

class WindowDisplayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("SDL_VIDEODRIVER", "dummy", 1);
    display_ = start_window_display("FLOATMIX");
    ASSERT_NE(display_, nullptr) << SDL_GetError();
  }
  void TearDown() override { ::unsetenv("SDL_VIDEODRIVER"); }

  std::unique_ptr<WindowDisplay> display_;
};

TEST_F(WindowDisplayTest, OpensBlackAtThreeTimesTheFourByThreeShapeWithItsTitle) {
  EXPECT_STREQ(SDL_GetWindowTitle(display_->window()), "FLOATMIX");
  const Frame frame = read_frame(*display_);
  EXPECT_EQ(frame.width, 960);
  EXPECT_EQ(frame.height, 720);
  for (const std::uint32_t pixel : frame.pixels) ASSERT_EQ(pixel, 0xFF000000u);
}

TEST_F(WindowDisplayTest, ShowsEveryPixelThroughTheColourTable) {
  const Screen screen = test_screen();
  display_->show(screen);
  expect_screen_shown(read_frame(*display_), screen, 0, 0, 960, 720);
}

TEST_F(WindowDisplayTest, ResizedWindowKeepsTheShapeBetweenBlackBars) {
  const Screen screen = test_screen();
  display_->show(screen);
  SDL_SetWindowSize(display_->window(), 1280, 480);
  display_->poll_key(0);
  const Frame frame = read_frame(*display_);
  ASSERT_EQ(frame.width, 1280);
  ASSERT_EQ(frame.height, 480);
  // 480 rows give a 640-pixel-wide picture in the middle.
  expect_screen_shown(frame, screen, 320, 0, 640, 480);
  for (int y = 0; y < 480; ++y) {
    ASSERT_EQ(frame.at(319, y), 0xFF000000u);
    ASSERT_EQ(frame.at(960, y), 0xFF000000u);
  }
}

TEST_F(WindowDisplayTest, LeavingGraphicsClearsTheWindow) {
  display_->show(test_screen());
  display_->leave_graphics();
  for (const std::uint32_t pixel : read_frame(*display_).pixels) ASSERT_EQ(pixel, 0xFF000000u);
}

TEST_F(WindowDisplayTest, KeysAndClosingAnswerTheKeyWaitButModifiersAlone) {
  const auto push_key = [](SDL_Keycode key) {
    SDL_Event event{};
    event.type = SDL_KEYDOWN;
    event.key.keysym.sym = key;
    SDL_PushEvent(&event);
  };
  EXPECT_FALSE(display_->poll_key(10));
  push_key(SDLK_LSHIFT);
  EXPECT_FALSE(display_->poll_key(0));
  push_key(SDLK_SPACE);
  EXPECT_TRUE(display_->poll_key(0));
  EXPECT_FALSE(display_->poll_key(0));

  SDL_Event close{};
  close.type = SDL_WINDOWEVENT;
  close.window.event = SDL_WINDOWEVENT_CLOSE;
  close.window.windowID = SDL_GetWindowID(display_->window());
  SDL_PushEvent(&close);
  EXPECT_TRUE(display_->poll_key(0));

  SDL_Event quit{};
  quit.type = SDL_QUIT;
  SDL_PushEvent(&quit);
  EXPECT_TRUE(display_->poll_key(0));
}

// SDL would fall back to its offscreen driver and show nothing: without a
// session to show the window on, the backend does not start.
TEST(WindowDisplayStart, NeedsARealDisplayUnlessTheUserNamesADriver) {
  struct Saved {
    const char* name;
    std::string value;
    bool set;
  };
  std::vector<Saved> saved;
  for (const char* name : {"SDL_VIDEODRIVER", "DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* value = std::getenv(name);
    saved.push_back({name, value != nullptr ? value : "", value != nullptr});
    ::unsetenv(name);
  }
  EXPECT_EQ(start_window_display("FIXEDMIX"), nullptr);
  ::setenv("DISPLAY", ":97", 1);  // no X server there
  EXPECT_EQ(start_window_display("FIXEDMIX"), nullptr);
  for (const Saved& entry : saved) {
    if (entry.set)
      ::setenv(entry.name, entry.value.c_str(), 1);
    else
      ::unsetenv(entry.name);
  }
}

}  // namespace
}  // namespace convolver
