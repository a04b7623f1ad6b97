#include "mixcheck/kernel_notes.hpp"

namespace convolver {
namespace {

constexpr std::size_t max_shown = 40;

std::string shortened(std::string text) {
  if (text.size() > max_shown) text = text.substr(0, max_shown) + "...";
  return text;
}

// True at white space or the end of the file: a number read up to here is whole.
bool at_separator(TextStream& text) { return text.peek() < 0 || is_white_space(text.peek()); }

void trim_leading_space(std::string& text) {
  std::size_t first = 0;
  while (first < text.size() && is_white_space(static_cast<unsigned char>(text[first]))) ++first;
  text.erase(0, first);
}

// Takes the rest of a word (up to white space) from `text`, shortened for display.
std::string take_word(TextStream& text) {
  std::string word;
  while (!at_separator(text) && word.size() <= max_shown) {
    word.push_back(static_cast<char>(text.peek()));
    text.advance();
  }
  return shortened(word);
}

// Takes what is left of the file for display: its first line, shortened.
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

}  // namespace

template <class Weight>
KernelReading<Weight> read_kernel_with_notes(TextStream& text, std::optional<Weight> (*scan)(TextStream&)) {
  KernelReading<Weight> reading;
  KernelNotes& notes = reading.notes;
  std::string failed_text;
  read_kernel(text, reading.kernel, [&](TextStream& stream) -> std::optional<Weight> {
    std::string taken;
    stream.record_into(&taken);
    const std::optional<Weight> weight = scan(stream);
    stream.record_into(nullptr);
    if (weight) {
      trim_leading_space(taken);
      notes.texts[static_cast<std::size_t>(notes.weights_read++)] = taken;
    } else {
      failed_text = taken;
    }
    return weight;
  });

  if (notes.weights_read == 9) {
    if (!at_separator(text)) {
      notes.stop = ReadStop::cut_short;
      notes.stop_index = 8;
      notes.stop_text = notes.texts[8] + take_word(text);
    }
    notes.ignored = take_rest(text);
    return reading;
  }
  const int index = notes.weights_read;
  const bool at_end = text.peek() < 0;
  const bool glued = failed_text.empty() || !is_white_space(failed_text.front());
  if (index > 0 && glued && !(at_end && failed_text.empty())) {
    // The failed read began right behind the previous number: that number
    // was cut short, the programs read its first part and stop there.
    notes.stop = ReadStop::cut_short;
    notes.stop_index = index - 1;
    notes.stop_text = notes.texts[static_cast<std::size_t>(index - 1)] + failed_text + take_word(text);
    return reading;
  }
  trim_leading_space(failed_text);
  notes.stop_index = index;
  if (at_end && failed_text.empty()) {
    notes.stop = ReadStop::end_of_file;
  } else {
    notes.stop = ReadStop::not_a_number;
    notes.stop_text = failed_text + take_word(text);
  }
  return reading;
}

template KernelReading<float> read_kernel_with_notes(TextStream&, std::optional<float> (*)(TextStream&));
template KernelReading<std::int16_t> read_kernel_with_notes(TextStream&, std::optional<std::int16_t> (*)(TextStream&));

}  // namespace convolver
