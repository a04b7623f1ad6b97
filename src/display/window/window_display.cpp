#include "display/window/window_display.hpp"

#include <cstdlib>
#include <cstring>
#include <string>

#include "display/module_main.hpp"
#include "display/window/environment.hpp"
#include "picture/shown_colour.hpp"

namespace convolver {
namespace {

// Mode 13h filled a 4:3 monitor, so each pixel is 1.2 times as tall as wide.
constexpr int shown_width = 320;
constexpr int shown_height = 240;
constexpr int default_scale = 3;

// SDL's own account of what failed.
std::string sdl_error(std::string_view what) { return std::string(what) + ": " + SDL_GetError(); }

bool starts_driver(const char* driver, std::string& problem) {
  SDL_SetHint(SDL_HINT_VIDEODRIVER, driver);
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    if (!problem.empty()) problem += "; ";
    problem += sdl_error(std::string("SDL cannot start its ") + driver + " video");
    return false;
  }
  if (std::strcmp(SDL_GetCurrentVideoDriver(), driver) == 0) return true;
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
  return false;
}

// libwayland looks for a desktop named by a relative WAYLAND_DISPLAY in
// XDG_RUNTIME_DIR; without that folder it writes its own unprefixed line on
// standard error, so that case is told here instead.
bool wayland_reachable(std::string& problem) {
  const char* name = std::getenv("WAYLAND_DISPLAY");
  const char* folder = std::getenv("XDG_RUNTIME_DIR");
  if (environment_set("WAYLAND_SOCKET") || name[0] == '/' || (folder != nullptr && folder[0] == '/')) return true;
  if (!problem.empty()) problem += "; ";
  problem += std::string("WAYLAND_DISPLAY=") + name + " names a desktop in XDG_RUNTIME_DIR, which is not set";
  return false;
}

// Starts SDL's video on the session's own display. Left to itself SDL falls
// back to its offscreen driver, which shows nothing, so the driver is chosen
// here; only a user who names a driver in SDL_VIDEODRIVER gets that one,
// offscreen and dummy included.
bool start_video(std::string& problem) {
  // Our SIGINT and SIGTERM handlers restore the terminal; SDL must keep out.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  if (environment_set("SDL_VIDEODRIVER")) {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) return true;
    problem = sdl_error("SDL cannot start its video");
    return false;
  }
  if (!environment_set("DISPLAY") && !environment_set("WAYLAND_DISPLAY")) {
    problem = "there is no desktop: neither DISPLAY nor WAYLAND_DISPLAY is set";
    return false;
  }
  if (environment_set("DISPLAY") && starts_driver("x11", problem)) return true;
  return environment_set("WAYLAND_DISPLAY") && wayland_reachable(problem) && starts_driver("wayland", problem);
}

// About three times the shown size, smaller when the desktop is.
int window_scale() {
  SDL_Rect usable{};
  if (SDL_GetDisplayUsableBounds(0, &usable) != 0) return default_scale;
  int scale = default_scale;
  while (scale > 1 && (shown_width * scale > usable.w || shown_height * scale > usable.h)) --scale;
  return scale;
}

bool is_modifier(SDL_Keycode key) {
  switch (key) {
    case SDLK_LSHIFT:
    case SDLK_RSHIFT:
    case SDLK_LCTRL:
    case SDLK_RCTRL:
    case SDLK_LALT:
    case SDLK_RALT:
    case SDLK_LGUI:
    case SDLK_RGUI:
    case SDLK_CAPSLOCK:
    case SDLK_NUMLOCKCLEAR:
    case SDLK_SCROLLLOCK:
    case SDLK_MODE:
      return true;
    default:
      return false;
  }
}

// True for the events that answer a key wait: a key (not a modifier alone)
// or closing the window.
bool answers_key_wait(const SDL_Event& event) {
  switch (event.type) {
    case SDL_QUIT:
      return true;
    case SDL_WINDOWEVENT:
      return event.window.event == SDL_WINDOWEVENT_CLOSE;
    case SDL_KEYDOWN:
      return event.key.repeat == 0 && !is_modifier(event.key.keysym.sym);
    default:
      return false;
  }
}

}  // namespace

std::unique_ptr<WindowDisplay> start_window_display(std::string_view title, std::string* reason) {
  std::string unused;
  std::string& problem = reason != nullptr ? *reason : unused;
  auto display = std::make_unique<WindowDisplay>();
  if (!start_video(problem)) return nullptr;
  display->video_.started = true;

  const int scale = window_scale();
  display->window_.reset(SDL_CreateWindow(std::string(title).c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                          shown_width * scale, shown_height * scale, SDL_WINDOW_RESIZABLE));
  if (!display->window_) {
    problem = sdl_error("SDL cannot open the window");
    return nullptr;
  }
  display->renderer_.reset(SDL_CreateRenderer(display->window_.get(), -1, 0));
  if (!display->renderer_) {
    problem = sdl_error("SDL cannot draw in the window");
    return nullptr;
  }
  // Renderers take no 8-bit indexed texture: the colours are looked up here.
  display->texture_.reset(SDL_CreateTexture(display->renderer_.get(), SDL_PIXELFORMAT_ARGB8888,
                                            SDL_TEXTUREACCESS_STREAMING, screen_width, screen_height));
  if (!display->texture_) {
    problem = sdl_error("SDL cannot make the window's picture");
    return nullptr;
  }
  SDL_SetTextureScaleMode(display->texture_.get(), SDL_ScaleModeNearest);
  // The logical size keeps the 4:3 shape in any window size, with black bars.
  SDL_RenderSetLogicalSize(display->renderer_.get(), shown_width, shown_height);
  display->leave_graphics();
  return display;
}

void WindowDisplay::show(const Screen& screen) {
  void* pixels = nullptr;
  int pitch = 0;
  if (SDL_LockTexture(texture_.get(), nullptr, &pixels, &pitch) != 0) return;
  for (int y = 0; y < screen_height; ++y) {
    auto* row = reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(pixels) + std::ptrdiff_t{y} * pitch);
    for (int x = 0; x < screen_width; ++x) {
      row[x] = 0xFF000000u | shown_rgb(screen.colours, screen.pixels[pixel_offset(x, y)]);
    }
  }
  SDL_UnlockTexture(texture_.get());
  present();
}

void WindowDisplay::leave_graphics() {
  // Text mode clears the display: nothing of the picture stays.
  show(Screen{});
}

void WindowDisplay::note_buttons(const SDL_Event& event) {
  if (event.type == SDL_MOUSEBUTTONDOWN) held_buttons_ |= SDL_BUTTON(event.button.button);
  if (event.type == SDL_MOUSEBUTTONUP) held_buttons_ &= ~SDL_BUTTON(event.button.button);
}

void WindowDisplay::present() {
  SDL_Renderer* renderer = renderer_.get();
  SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
  SDL_RenderClear(renderer);
  SDL_RenderCopy(renderer, texture_.get(), nullptr, nullptr);
  SDL_RenderPresent(renderer);
}

bool WindowDisplay::poll_key(int timeout_ms) {
  bool answered = false;
  SDL_Event event;
  if (SDL_WaitEventTimeout(&event, timeout_ms) != 0) {
    do {
      answered = answers_key_wait(event) || answered;
      note_buttons(event);
    } while (SDL_PollEvent(&event) != 0);
  }
  // Without a window manager the X server keeps no copy of the window:
  // whatever woke us (an expose, a resize, the wait's own timer), show it again.
  present();
  return answered;
}

// The window module's backend.
std::unique_ptr<DisplayBackend> start_module_backend(const char* title, std::string& message) {
  return start_window_display(title, &message);
}

}  // namespace convolver
