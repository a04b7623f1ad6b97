#pragma once
// Reads a kernel file with the programs' own reader and notes what the
// programs never say: the text of each weight, where the reading stopped and
// why, and the text after the ninth number that is never read.

#include <array>
#include <optional>
#include <string>

#include "kernel/kernel_reader.hpp"

namespace convolver {

enum class ReadStop {
  none,          // nine numbers, each ending at white space or the end of the file
  cut_short,     // a number ran into a character that is no part of it ("0.5" read as 0)
  not_a_number,  // a read found no number at all
  end_of_file,   // the file ended before the ninth number
};

struct KernelNotes {
  std::array<std::string, 9> texts;  // the text each read took
  int weights_read = 0;
  ReadStop stop = ReadStop::none;
  int stop_index = -1;    // the weight (0..8, row by row) where the reading went wrong
  std::string stop_text;  // the offending word
  std::string ignored;    // text after the ninth number, shortened
};

template <class Weight>
struct KernelReading {
  KernelMatrix<Weight> kernel{};
  KernelNotes notes;
};

// Takes the rest of a word (up to white space) from `text`, shortened for display.
std::string take_word(TextStream& text);
// Takes what is left of the file for display: its first line, shortened.
std::string take_rest(TextStream& text);
// True at white space or the end of the file: a number read up to here is whole.
bool at_separator(TextStream& text);
void trim_leading_space(std::string& text);

template <class Weight, class Scan>
KernelReading<Weight> read_kernel_with_notes(TextStream& text, Scan scan) {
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

}  // namespace convolver
