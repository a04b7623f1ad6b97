#include "display/page/page_display.hpp"

#include <optional>

#include "display/display.hpp"
#include "display/presenter.hpp"

namespace convolver {
namespace {

std::optional<Screen>& last_shown() {
  static std::optional<Screen> screen;
  return screen;
}

class PageDisplay final : public DisplayBackend {
 public:
  void show(const Screen& screen) override { last_shown() = screen; }
  void leave_graphics() override {}
  // The page answers every key wait at once through standard input.
  bool has_own_input() const override { return false; }
  bool poll_key(int) override { return false; }
  void note_text(std::string_view) override {}
};

}  // namespace

// Whatever the request, the page is where a web build shows its screen; the
// page sweeps the result in itself, so every picture is shown at once.
DisplayStart start_display(const DisplayChoice&, std::string_view, const Diagnostics&) {
  return {std::make_unique<Presenter>(std::make_unique<PageDisplay>(), 0), {}};
}

const Screen* last_page_screen() { return last_shown() ? &*last_shown() : nullptr; }

void forget_page_screen() { last_shown().reset(); }

}  // namespace convolver
