#include "dos/console.hpp"
#include "dos/kit.hpp"
#include "dos/video.hpp"
#include "run/picture_steps.hpp"
#include "text/messages.hpp"

namespace convolver {
namespace {

// Prints a failure and waits for its key; false when the wait was interrupted.
bool report(const char* message, KitStatus status, bool& failed) {
  failed = true;
  console_printf(message, status_code(status));
  return wait_for_key() != KeyWait::interrupted;
}

}  // namespace

LoadOutcome load_picture(const char* file_name, Palette& palette) {
  bool failed = false;
  KitStatus status = palette_from_file(display_type_vga_320x200x256, file_name, palette);
  if (status != KitStatus::ok && !report(palette_not_read, status, failed)) {
    return LoadOutcome::interrupted;
  }
  status = set_display_palette(palette);
  if (status != KitStatus::ok && !report(palette_not_set, status, failed)) {
    return LoadOutcome::interrupted;
  }
  status = file_to_display(file_name, 0, 0, 0);
  if (status != KitStatus::ok && !report(picture_not_displayed, status, failed)) {
    return LoadOutcome::interrupted;
  }
  refresh_display();
  return failed ? LoadOutcome::failure_reported : LoadOutcome::loaded;
}

}  // namespace convolver
