#include "kernel/kernel_notes.hpp"

#include <optional>
#include <utility>

namespace convolver {
namespace {

constexpr std::size_t max_shown = 40;
constexpr std::size_t shortened_to = 20;

template <class Weight>
std::optional<Weight> scan_noted(TextStream& text, DecimalSplit& written);

template <>
std::optional<float> scan_noted<float>(TextStream& text, DecimalSplit& written) {
  std::optional<DecimalSplit> number = scan_decimal(text);
  if (!number) return std::nullopt;
  written = std::move(*number);
  return decimal_to_float(written);
}

template <>
std::optional<std::int16_t> scan_noted<std::int16_t>(TextStream& text, DecimalSplit&) {
  return scan_integer(text);
}

}  // namespace

template <class Weight>
KernelReading<Weight> read_kernel_with_notes(TextStream& text) {
  KernelReading<Weight> reading;
  KernelNotes& notes = reading.notes;
  TakenText failed;
  bool space_before_failure = false;
  while (notes.weights_read < 9) {
    // The space before a number is skipped here, so that it is not recorded.
    bool skipped_space = false;
    for (; is_white_space(text.peek()); skipped_space = true) text.advance();
    TakenText taken;
    text.record_into(&taken);
    const auto index = static_cast<std::size_t>(notes.weights_read);
    const std::optional<Weight> weight = scan_noted<Weight>(text, notes.decimals[index]);
    text.record_into(nullptr);
    if (!weight) {
      failed = std::move(taken);
      space_before_failure = skipped_space;
      break;
    }
    weight_at(reading.kernel, notes.weights_read / 3, notes.weights_read % 3) = *weight;
    notes.texts[index] = std::move(taken);
    ++notes.weights_read;
  }

  if (notes.weights_read == 9) {
    if (!at_separator(text)) {
      notes.stop = ReadStop::cut_short;
      notes.stop_index = 8;
      notes.stop_text = notes.texts[8];
      notes.stop_text.append(take_word(text));
    }
    return reading;
  }
  const int index = notes.weights_read;
  const bool at_end = text.peek() < 0;
  if (index > 0 && !space_before_failure && !(at_end && failed.length == 0)) {
    // The failed read began right behind the previous number: that number
    // was cut short, the programs read its first part and stop there.
    notes.stop = ReadStop::cut_short;
    notes.stop_index = index - 1;
    notes.stop_text = notes.texts[static_cast<std::size_t>(index - 1)];
    notes.stop_text.append(failed);
    notes.stop_text.append(take_word(text));
    return reading;
  }
  notes.stop_index = index;
  if (at_end && failed.length == 0) {
    notes.stop = ReadStop::end_of_file;
  } else {
    notes.stop = ReadStop::not_a_number;
    notes.stop_text = std::move(failed);
    notes.stop_text.append(take_word(text));
  }
  return reading;
}

template KernelReading<float> read_kernel_with_notes<float>(TextStream&);
template KernelReading<std::int16_t> read_kernel_with_notes<std::int16_t>(TextStream&);

bool at_separator(TextStream& text) { return text.peek() < 0 || is_white_space(text.peek()); }

TakenText take_word(TextStream& text) {
  TakenText word;
  while (!at_separator(text) && word.length < TakenText::kept) {
    word.push_back(static_cast<char>(text.peek()));
    text.advance();
  }
  word.continues = !at_separator(text);
  return word;
}

std::string take_rest(TextStream& text) {
  std::string rest;
  bool space_pending = false;
  while (text.peek() >= 0) {
    const int c = text.peek();
    text.advance();
    if (is_white_space(c)) {
      space_pending = !rest.empty();
      continue;
    }
    if (rest.size() >= max_shown) return rest + "...";
    if (space_pending) rest.push_back(' ');
    space_pending = false;
    rest.push_back(static_cast<char>(c));
  }
  return rest;
}

std::string weight_name(int index) {
  return "weight " + std::to_string(index + 1) + " (row " + std::to_string(index / 3 + 1) + ", column " +
         std::to_string(index % 3 + 1) + ")";
}

std::string quoted(const TakenText& text) {
  if (text.whole() && text.length <= max_shown) return "'" + text.start + "'";
  std::string shown = "'" + text.start.substr(0, shortened_to) + "...'";
  if (!text.continues) shown += " (" + std::to_string(text.length) + " characters)";
  return shown;
}

}  // namespace convolver
