#pragma once
// What makes FLOATMIX and FIXEDMIX two programs: the kernel's number syntax
// and the pass's arithmetic, the wording of one message, the usage screen, and whether the
// key wait comes before or after the saves.

#include <string_view>

#include "convolve/arithmetic.hpp"
#include "text/messages.hpp"
#include "text/screens.hpp"

namespace convolver {

enum class SaveOrder { key_wait_first, saves_first };

struct FloatMix {
  using Arithmetic = FloatArithmetic;
  static constexpr std::string_view name = "FLOATMIX";
  static constexpr const char* picture_file_message = floatmix_picture_file_missing;
  static constexpr std::string_view out_of_memory_message = "floatmix: out of memory; the run was stopped\n";
  static constexpr std::string_view help_pointer = "floatmix: the manual page tells the rest: man floatmix\n";
  static constexpr SaveOrder save_order = SaveOrder::key_wait_first;
  static const UsageText& usage() { return floatmix_usage; }
};

struct FixedMix {
  using Arithmetic = FixedArithmetic;
  static constexpr std::string_view name = "FIXEDMIX";
  static constexpr const char* picture_file_message = fixedmix_picture_file_missing;
  static constexpr std::string_view out_of_memory_message = "fixedmix: out of memory; the run was stopped\n";
  static constexpr std::string_view help_pointer = "fixedmix: the manual page tells the rest: man fixedmix\n";
  static constexpr SaveOrder save_order = SaveOrder::saves_first;
  static const UsageText& usage() { return fixedmix_usage; }
};

}  // namespace convolver
