#include "display/page/page_display.hpp"

#include "display/display.hpp"

namespace convolver {
namespace {

std::vector<Screen>& frames() {
  static std::vector<Screen> shown;
  return shown;
}

class PageDisplay final : public DisplayBackend {
 public:
  void show(const Screen& screen) override {
    std::vector<Screen>& shown = frames();
    if (shown.empty() || shown.back().pixels != screen.pixels || shown.back().colours != screen.colours) {
      shown.push_back(screen);
    }
  }
  void leave_graphics() override {}
  // The page answers every key wait at once through standard input.
  bool has_own_input() const override { return false; }
  bool poll_key(int) override { return false; }
  void note_text(std::string_view) override {}
};

}  // namespace

// Whatever the request, the page is where a web build shows its screen.
std::unique_ptr<DisplayBackend> start_display_backend(std::string_view, std::string_view) {
  return std::make_unique<PageDisplay>();
}

const std::vector<Screen>& page_frames() { return frames(); }

void clear_page_frames() { frames().clear(); }

}  // namespace convolver
