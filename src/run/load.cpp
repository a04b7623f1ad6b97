#include "run/load.hpp"

#include "dos/console.hpp"
#include "dos/kit.hpp"
#include "dos/video.hpp"
#include "sys/interrupt.hpp"
#include "text/messages.hpp"

namespace convolver {
namespace {

const char* failure_message(LoadStep step) {
  switch (step) {
    case LoadStep::palette_from_file:
      return palette_not_read;
    case LoadStep::display_palette:
      return palette_not_set;
    case LoadStep::picture:
      return picture_not_displayed;
  }
  return picture_not_displayed;
}

}  // namespace

LoadOutcome load_picture(OpenedFile file, Palette& palette, const LoadFailure& failed, SetDisplayPalette set_palette) {
  KitPicture picture = picture_from(std::move(file));
  bool any_failed = false;
  // False when the caller stops the loading after a failure.
  const auto step_done = [&](LoadStep step, KitStatus status) {
    if (status == KitStatus::ok) return true;
    any_failed = true;
    return failed(step, status);
  };
  if (!step_done(LoadStep::palette_from_file, palette_from_file(display_type_vga_320x200x256, picture, palette))) {
    return LoadOutcome::interrupted;
  }
  if (!step_done(LoadStep::display_palette, set_palette(palette))) return LoadOutcome::interrupted;
  if (!step_done(LoadStep::picture, file_to_display(picture, 0, 0, 0))) return LoadOutcome::interrupted;
  // The decoding stops early for an interrupt.
  if (pending_interrupt() != 0) return LoadOutcome::interrupted;
  refresh_display();
  return any_failed ? LoadOutcome::failure_reported : LoadOutcome::loaded;
}

LoadOutcome load_picture(OpenedFile file, Palette& palette, SetDisplayPalette set_palette) {
  return load_picture(
      std::move(file), palette,
      [](LoadStep step, KitStatus status) {
        console_printf(failure_message(step), status_code(status));
        return wait_for_key() != KeyWait::interrupted;
      },
      set_palette);
}

}  // namespace convolver
