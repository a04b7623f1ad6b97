/*
 * Checks the command line by position and words a hint for each slip, changing no argument. Entry
 * 0 is the program's name, so 1 and 2 are the files, 3 and 5 the options, and 4 and 6 their
 * values. argument_hints looks at the files first and stops there if an option stands in their
 * place. Otherwise not_an_option or option_hint deals with 3 and 5, and whatever lies past 6 is
 * summed up in one hint. Both helpers need a position below args.size() and test the one after it
 * themselves.
 */
#include "run/argument_hints.hpp"

#include <algorithm>
#include <optional>
#include <string_view>

#include "run/hint_words.hpp"
#include "sys/ascii.hpp"

namespace convolver {
namespace {

constexpr std::size_t last_position = 6;
constexpr std::size_t shown_ignored = 3;
constexpr char options_known[] = "-d DESTINATION and -s SCALE, each with its value as the next argument";

bool is_any_option(const char* argument) {
  return is_option(argument, OptionName::scale) || is_option(argument, OptionName::destination);
}

// True when the scale's text is a whole decimal number after the blanks and
// tabs the programs skip.
bool is_whole_scale(std::string_view text) {
  // Text that is empty or all blanks gives npos and is no number. For a tab, a space and 12, at is
  // 2 and only 12 is tested.
  const std::size_t at = text.find_first_not_of(" \t");
  return at != std::string_view::npos && is_whole_number(text.substr(at));
}

// The hint for argument `position` (3 or 5) that is no option.
std::string not_an_option(Arguments args, std::size_t position) {
  const std::string_view argument = args[position];
  std::string hint = "argument " + std::to_string(position) + " " + quote(argument) + " is no option";
  // An argument such as -s4 is shown back as -s 4. The size test comes first, so an empty or short
  // argument is never indexed.
  const bool glued =
      argument.size() > 2 && argument[0] == '-' && std::string_view("sSdD").find(argument[1]) != std::string_view::npos;
  if (glued) {
    hint +=
        " (write the value apart: " + std::string(argument.substr(0, 2)) + " " + std::string(argument.substr(2)) + ")";
  } else if (argument.size() > 1 && argument[0] == '-') {
    hint += std::string(" the programs know (they know ") + options_known + ")";
  } else {
    hint += std::string(" (the options are ") + options_known + ")";
  }
  if (position + 1 < args.size()) {
    hint += ", so it and argument " + std::to_string(position + 1) + " " + quote(args[position + 1]) + " are ignored";
    if (is_any_option(args[position + 1])) hint += "; options count only as argument 3 or 5";
  } else {
    hint += ", so it is ignored";
  }
  return hint;
}

// The hint for the option at `position` (3 or 5) and its value, if any.
std::optional<std::string> option_hint(Arguments args, std::size_t position) {
  const std::string name = quote(args[position]);
  const std::string where = "argument " + std::to_string(position) + " " + name;
  if (position + 1 >= args.size()) return where + " has no value after it, so it is ignored";
  const std::string_view value = args[position + 1];
  const std::string value_at = "argument " + std::to_string(position + 1) + " " + quote(value);
  const bool scale = is_option(args[position], OptionName::scale);
  // Tested before the number check, which would give an option after -s the more general hint. In
  // -s -d, the -d is the scale's value and starts no option.
  if (is_any_option(args[position + 1])) {
    return value_at + " is taken as the " + (scale ? "scale" : "destination") + " after " + name +
           (scale ? ", which reads it as 0" : ", so a file of that name is saved");
  }
  if (scale && !is_whole_scale(value)) {
    return value_at + " is not a whole number; the scale is read as " + std::to_string(parse_scale(args[position + 1]));
  }
  return std::nullopt;
}

}  // namespace

std::vector<std::string> argument_hints(Arguments args) {
  std::vector<std::string> hints;
  for (const std::size_t position : {std::size_t{1}, std::size_t{2}}) {
    if (position < args.size() && is_any_option(args[position])) {
      hints.push_back(std::string(position == 1 ? "the kernel file" : "the picture") + " is named " +
                      quote(args[position]) +
                      ": the kernel file and the picture come first, then the options (KERNEL PICTURE -d "
                      "DESTINATION -s SCALE)");
    }
  }
  // Given first, the options shift everything; their own hint says it all.
  if (!hints.empty()) return hints;

  // A value fills the place after its option, so 4 and 6 are not tested as options themselves.
  // When 3 is missing, so is 5, and the loop can end.
  for (const std::size_t position : {std::size_t{3}, std::size_t{5}}) {
    if (position >= args.size()) break;
    if (!is_any_option(args[position])) {
      hints.push_back(not_an_option(args, position));
    } else if (std::optional<std::string> hint = option_hint(args, position)) {
      hints.push_back(*hint);
    }
  }
  if (args.size() > last_position + 1) {
    // With eleven entries, count is 4: the hint says arguments 7 to 10, quotes the first three and
    // closes the list with dots.
    const std::size_t first = last_position + 1, count = args.size() - first;
    std::string hint = count == 1 ? "argument 7 " : "arguments 7 to " + std::to_string(args.size() - 1) + " (";
    for (std::size_t i = 0; i < std::min(count, shown_ignored); ++i) {
      hint += (i > 0 ? ", " : "") + quote(args[first + i]);
    }
    if (count > shown_ignored) hint += ", ...";
    if (count > 1) hint += ")";
    hint += std::string(count == 1 ? " is" : " are") + " ignored: only the first six arguments count";
    hints.push_back(hint);
  }
  return hints;
}

}  // namespace convolver
