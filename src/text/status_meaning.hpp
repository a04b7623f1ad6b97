#pragma once
// What each status of the picture loading means, in words, for the texts
// that explain a loading message's number.

#include <string_view>

#include "dos/kit_status.hpp"

namespace convolver {

// The two kit operations of loading whose statuses reach the messages.
enum class LoadingOperation { palette_from_file, file_to_display };

// The meaning of `status` as `operation` returns it: "loaded" for ok.
std::string_view status_meaning(LoadingOperation operation, KitStatus status);

}  // namespace convolver
