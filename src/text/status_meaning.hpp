#pragma once
// What each status of the picture loading means, in words, for the texts
// that explain a loading message's number.

#include <string_view>

#include "dos/kit_status.hpp"

namespace convolver {

enum class LoadStep { palette_from_file, file_to_display };

// The meaning of `status` as `step` returns it: "loaded" for ok.
std::string_view status_meaning(LoadStep step, KitStatus status);

}  // namespace convolver
