#pragma once
// The kernel file's slips, which the programs accept silently as the
// originals did, each turned into one hint for standard error that names the
// mixcheck command explaining it. The syntax is the weights' type: float for
// FLOATMIX, std::int16_t for FIXEDMIX.

#include <optional>
#include <string>
#include <string_view>

#include "kernel/kernel_notes.hpp"

namespace convolver {

// The weights of the kernel file `name` that are not their numbers as
// written; nothing when there are none.
template <class Weight>
std::optional<std::string> weight_hint(std::string_view name, const KernelReading<Weight>& reading);

// Where and why the reading of the kernel file `name` stopped early; nothing
// for a clean reading.
template <class Weight>
std::optional<std::string> kernel_hint(std::string_view name, const KernelReading<Weight>& reading);

}  // namespace convolver
