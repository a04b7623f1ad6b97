#pragma once
// Loading the picture onto the display with its palette, through the kit.

#include <functional>

#include "dos/kit.hpp"
#include "dos/kit_status.hpp"
#include "picture/screen.hpp"
#include "sys/open_for_reading.hpp"

namespace convolver {

struct Machine;

enum class LoadOutcome { loaded, failure_reported, interrupted };

// The steps of loading, in order.
enum class LoadStep { palette_from_file, display_palette, picture };
// Told of each step that fails; returns false to stop the loading there.
using LoadFailure = std::function<bool(LoadStep step, KitStatus status)>;

// The kit's set-display-palette, which always succeeds for display type 8,
// or a stand-in that fails, for the failure's message, which stays.
using SetDisplayPalette = KitStatus (*)(Machine& machine, const Palette& palette);

// Reads the palette of the picture `file` (opened for the run's existence
// test, and read through that one descriptor) into `palette`, loads it into
// the display and decodes the picture onto it; `failed` hears of each failed
// step, and the later steps run all the same unless it stops them
// (LoadOutcome::interrupted, as after an interrupt during the decoding).
LoadOutcome load_picture(Machine& machine, OpenedFile file, Palette& palette, const LoadFailure& failed,
                         SetDisplayPalette set_palette = set_display_palette);
// The programs' loading: each failure prints its message and waits for a key.
LoadOutcome load_picture(Machine& machine, OpenedFile file, Palette& palette,
                         SetDisplayPalette set_palette = set_display_palette);
// The same steps onto `screen` and its colour table, as in mode 13h, with no
// display: a picture read outside a run.
LoadOutcome load_picture_onto(Machine& machine, KitPicture picture, Screen& screen, const LoadFailure& failed);
// The console message of a failed step, with %d for its status.
const char* load_failure_message(LoadStep step);

}  // namespace convolver
