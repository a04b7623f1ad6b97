#include "dos/console.hpp"
#include "dos/kit.hpp"
#include "dos/video.hpp"
#include "run/picture_steps.hpp"
#include "sys/interrupt.hpp"

namespace convolver {
namespace {

// Prints a failure and waits for its key; false when the wait was interrupted.
bool report(const char* message, KitStatus status, bool& failed) {
  failed = true;
  console_printf(message, status_code(status));
  return wait_for_key() != KeyWait::interrupted;
}

}  // namespace

LoadOutcome load_picture(OpenedFile file, Palette& palette) {
  bool failed = false;
  KitPicture picture = picture_from(std::move(file));
  KitStatus status = palette_from_file(display_type_vga_320x200x256, picture, palette);
  if (status != KitStatus::ok && !report("Could Not Obtain Palette from PCX File %d", status, failed)) {
    return LoadOutcome::interrupted;
  }
  status = set_display_palette(palette);
  if (status != KitStatus::ok && !report("Could Not Set Display Palette %d", status, failed)) {
    return LoadOutcome::interrupted;
  }
  status = file_to_display(picture, 0, 0, 0);
  if (status != KitStatus::ok && !report("Could Not Display the PCX Picture %d", status, failed)) {
    return LoadOutcome::interrupted;
  }
  // The decoding stops early for an interrupt.
  if (pending_interrupt() != 0) return LoadOutcome::interrupted;
  refresh_display();
  return failed ? LoadOutcome::failure_reported : LoadOutcome::loaded;
}

}  // namespace convolver
