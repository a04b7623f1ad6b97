/*
 * Loads a picture in three steps, reading its palette, setting the palette and decoding the
 * pixels, onto the machine's display or onto a plain `Screen`. load_steps holds the sequence and
 * the failure rule, and the two loaders hand it the palette and decoding steps in which they
 * differ. A failed step goes to the caller's callback, whose answer decides whether the next step
 * runs. The outcome then tells a load without failures from one with reported failures and one
 * that was stopped.
 */
#include "run/load.hpp"

#include "dos/console.hpp"
#include "dos/kit.hpp"
#include "dos/machine.hpp"
#include "dos/video.hpp"
#include "sys/interrupt.hpp"
#include "text/messages.hpp"

namespace convolver {

const char* load_failure_message(LoadStep step) {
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

namespace {

// The three steps, the palette set by `set_palette` and the picture decoded
// by `decode`; false when the caller stopped them after a failure.
template <class SetPalette, class Decode>
bool load_steps(Machine& machine, KitPicture& picture, Palette& palette, const LoadFailure& failed, bool& any_failed,
                SetPalette&& set_palette, Decode&& decode) {
  // A failure is recorded before the callback is asked, so `any_failed` stays true even when the
  // caller lets the loading go on.
  const auto step_done = [&](LoadStep step, KitStatus status) {
    if (status == KitStatus::ok) return true;
    any_failed = true;
    return failed(step, status);
  };
  // The && chain fixes the order: the palette must be read before `set_palette` gets it, and a
  // false from step_done skips the steps after it.
  return step_done(LoadStep::palette_from_file,
                   palette_from_file(machine, display_type_vga_320x200x256, picture, palette)) &&
         step_done(LoadStep::display_palette, set_palette(palette)) && step_done(LoadStep::picture, decode(picture));
}

}  // namespace

LoadOutcome load_picture(Machine& machine, OpenedFile file, Palette& palette, const LoadFailure& failed,
                         SetDisplayPalette set_palette) {
  KitPicture picture = picture_from(std::move(file));
  bool any_failed = false;
  if (!load_steps(
          machine, picture, palette, failed, any_failed,
          [&](const Palette& loaded) { return set_palette(machine, loaded); },
          [&](KitPicture& opened) { return file_to_display(machine, opened, 0, 0, 0); })) {
    return LoadOutcome::interrupted;
  }
  // The decoding stops early for an interrupt.
  if (pending_interrupt() != 0) return LoadOutcome::interrupted;
  refresh_display(machine.video);
  return any_failed ? LoadOutcome::failure_reported : LoadOutcome::loaded;
}

LoadOutcome load_picture_onto(Machine& machine, KitPicture picture, Screen& screen, const LoadFailure& failed) {
  bool any_failed = false;
  const bool done = load_steps(
      machine, picture, screen.colours, failed, any_failed,
      // The palette is read into the screen's colour table itself.
      [](const Palette&) { return KitStatus::ok; },
      [&](KitPicture& opened) { return file_to_screen(machine, opened, 0, 0, screen); });
  // Pending interrupts are not looked up here, unlike in load_picture: this outcome follows from
  // the callback's answer alone.
  if (!done) return LoadOutcome::interrupted;
  return any_failed ? LoadOutcome::failure_reported : LoadOutcome::loaded;
}

LoadOutcome load_picture(Machine& machine, OpenedFile file, Palette& palette, SetDisplayPalette set_palette) {
  return load_picture(
      machine, std::move(file), palette,
      [&machine](LoadStep step, KitStatus status) {
        console_printf(machine, load_failure_message(step), status_code(status));
        // An interrupt during the key wait gives false, which ends the loading as
        // LoadOutcome::interrupted.
        return wait_for_key(machine) != KeyWait::interrupted;
      },
      set_palette);
}

}  // namespace convolver
