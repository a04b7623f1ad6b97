/*
 * Picks option values out of the argument vector by fixed position: option_values collects them
 * for one option, read_destinations returns them as they are, and read_scale converts them with
 * parse_scale.
 */
#include "run/options.hpp"

#include "sys/ascii.hpp"

namespace convolver {
namespace {

constexpr std::size_t option_positions[] = {3, 5};

// The values that follow the option `option` at the option positions.
std::vector<const char*> option_values(Arguments args, OptionName option) {
  std::vector<const char*> values;
  for (const std::size_t position : option_positions) {
    // An option name in the last argument has no value and is passed over, so with `-s 4 -s` the
    // scale stays 4.
    if (position + 1 < args.size() && is_option(args[position], option)) values.push_back(args[position + 1]);
  }
  return values;
}

}  // namespace

bool is_option(const char* argument, OptionName option) {
  const char letter = option == OptionName::scale ? 'S' : 'D';
  return argument[0] == '-' && upper_ascii(argument[1]) == letter && argument[2] == '\0';
}

std::int16_t parse_scale(const char* text) {
  while (*text == ' ' || *text == '\t') ++text;
  const bool negative = *text == '-';
  if (*text == '-' || *text == '+') ++text;
  std::uint32_t value = 0;
  for (; is_digit(*text); ++text) value = value * 10u + static_cast<std::uint32_t>(*text - '0');
  // Unsigned wrap-around keeps the low 16 bits right however long the number is: 70000 gives 4464
  // and -40000 gives 25536.
  if (negative) value = 0u - value;
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(value));
}

std::int16_t read_scale(Arguments args) {
  std::int16_t scale = 0;
  for (const char* value : option_values(args, OptionName::scale)) scale = parse_scale(value);
  return scale;
}

std::vector<const char*> read_destinations(Arguments args) { return option_values(args, OptionName::destination); }

}  // namespace convolver
