#pragma once
// The command line's fixed positions: 1 kernel file, 2 source picture, then
// option names at positions 3 and 5, each followed by its value.

#include <cstdint>
#include <span>
#include <vector>

namespace convolver {

// args[0] is the program name, as in argv.
using Arguments = std::span<char* const>;

enum class OptionName { scale, destination };

// True when the whole argument is -S or -D (either letter case).
bool is_option(const char* argument, OptionName option);

// The decimal conversion of a scale: blanks and tabs skipped, an optional
// sign and digits up to the first other character, no digits giving 0; the
// low 16 bits of the number.
std::int16_t parse_scale(const char* text);

// The scale from positions 3 and 5, the later one winning; 0 without -s.
std::int16_t read_scale(Arguments args);

// The destination names of the -d options, position 3's first.
std::vector<const char*> read_destinations(Arguments args);

}  // namespace convolver
