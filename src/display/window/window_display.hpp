#pragma once
// The desktop window backend: an SDL2 window that shows the Screen through
// its colour table, scaled with sharp pixels to the 4:3 shape of a VGA
// monitor in mode 13h.

#include <SDL.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "display/display.hpp"

namespace convolver {

struct SdlVideo {
  SdlVideo() = default;
  SdlVideo(const SdlVideo&) = delete;
  SdlVideo& operator=(const SdlVideo&) = delete;
  ~SdlVideo() {
    if (started) SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }
  bool started = false;
};

struct SdlDeleter {
  void operator()(SDL_Window* window) const { SDL_DestroyWindow(window); }
  void operator()(SDL_Renderer* renderer) const { SDL_DestroyRenderer(renderer); }
  void operator()(SDL_Texture* texture) const { SDL_DestroyTexture(texture); }
};

class WindowDisplay final : public DisplayBackend {
 public:
  void show(const Screen& screen) override;
  void leave_graphics() override;
  bool has_own_input() const override { return true; }
  bool poll_key(int timeout_ms) override;
  void note_text(std::string_view) override {}
  bool button_held() const override { return held_buttons_ != 0; }

  // The window, for reading back what it shows.
  SDL_Window* window() const { return window_.get(); }

 private:
  friend std::unique_ptr<WindowDisplay> start_window_display(std::string_view title, std::string* problem);
  void present();
  void note_buttons(const SDL_Event& event);

  // Declared in the order of creation; destroyed in reverse.
  SdlVideo video_;
  std::unique_ptr<SDL_Window, SdlDeleter> window_;
  std::unique_ptr<SDL_Renderer, SdlDeleter> renderer_;
  std::unique_ptr<SDL_Texture, SdlDeleter> texture_;
  std::uint32_t held_buttons_ = 0;
};

// Opens the window, black, with `title`; null when no graphical display can
// be reached, with the reason (SDL's own words where SDL failed) in `problem`.
std::unique_ptr<WindowDisplay> start_window_display(std::string_view title, std::string* problem = nullptr);

}  // namespace convolver
