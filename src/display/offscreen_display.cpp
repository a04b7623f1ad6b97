/*
 * Discards the pictures and text it is given and reports no input, so callers need no special case
 * for running without a screen.
 */
#include "display/offscreen_display.hpp"

namespace convolver {
namespace {

class OffscreenDisplay final : public DisplayBackend {
 public:
  void show(const Screen&) override {}
  void leave_graphics() override {}
  bool has_own_input() const override { return false; }
  // Returns at once whatever the timeout, so a caller cannot rely on it to wait.
  bool poll_key(int) override { return false; }
  void note_text(std::string_view) override {}
  bool shows_pictures() const override { return false; }
};

}  // namespace

std::unique_ptr<DisplayBackend> start_offscreen_display() { return std::make_unique<OffscreenDisplay>(); }

}  // namespace convolver
