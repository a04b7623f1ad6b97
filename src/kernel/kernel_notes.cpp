/*
 * Reads the nine kernel weights from a TextStream and keeps enough about each to explain the
 * result. For every weight the stream records the characters the scanner takes, while scan_noted
 * stores what the conversion would lose. When reading stops, the recorded text and the state of
 * the stream decide the reason. The changed_weights overloads later turn those notes into a
 * sentence, using weight_name and quoted for the wording.
 */
#include "kernel/kernel_notes.hpp"

#include <cmath>
#include <optional>
#include <utility>

namespace convolver {
namespace {

// Texts of up to 40 characters are shown whole, and longer ones are cut to 20.
constexpr std::size_t max_shown = 40;
constexpr std::size_t shortened_to = 20;

template <class Weight>
std::optional<Weight> scan_noted(TextStream& text, KernelNotes& notes, std::size_t index);

template <>
std::optional<float> scan_noted<float>(TextStream& text, KernelNotes& notes, std::size_t index) {
  std::optional<DecimalSplit> number = scan_decimal(text);
  if (!number) return std::nullopt;
  // The decimal is kept because the float alone cannot tell a written 0 from a number too small to
  // hold.
  notes.decimals[index] = std::move(*number);
  return decimal_to_float(notes.decimals[index]);
}

template <>
std::optional<std::int16_t> scan_noted<std::int16_t>(TextStream& text, KernelNotes& notes, std::size_t index) {
  const std::optional<ScannedInteger> number = scan_integer(text);
  if (!number) return std::nullopt;
  // The weight has already been reduced to 16 bits, so this flag is the remaining sign that it
  // differs from the text.
  notes.outside_range[index] = number->outside_range;
  return number->weight;
}

// "weight 1 (row 1, column 1) '40000' as -25536" for each weight that `held`
// gives a text for, after `introduction` and a colon; empty when none.
template <class Weight, class Held>
std::string list_changed(const KernelReading<Weight>& reading, const std::string& introduction, Held held) {
  // The callback returns the held value as text for a changed weight and nothing for one to leave
  // out. Only weights actually read are visited, so the zeros behind a stop are not reported.
  std::string list;
  for (int i = 0; i < reading.notes.weights_read; ++i) {
    const std::optional<std::string> value = held(i, weight_at(reading.kernel, i / 3, i % 3));
    if (!value) continue;
    list += (list.empty() ? introduction + ": " : ", ") + weight_name(i) + " " +
            quoted(reading.notes.texts[static_cast<std::size_t>(i)]) + " as " + *value;
  }
  return list;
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
    const std::optional<Weight> weight = scan_noted<Weight>(text, notes, index);
    text.record_into(nullptr);
    if (!weight) {
      // The failed scan may have taken characters already; they are kept so the offending word can
      // be shown from its start.
      failed = std::move(taken);
      space_before_failure = skipped_space;
      break;
    }
    // Index 5 goes to row 1, column 2, counted from 0.
    weight_at(reading.kernel, notes.weights_read / 3, notes.weights_read % 3) = *weight;
    notes.texts[index] = std::move(taken);
    ++notes.weights_read;
  }

  if (notes.weights_read == 9) {
    // A ninth number that runs into another character still counts as read, so weights_read stays
    // 9 although the stop is cut_short.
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
  // With integer weights "0.5" gives 0, and the next read fails at once with no space before it.
  // So the stop belongs to index 0, and its text is joined up again as "0.5". A file that ends
  // right behind a number is excluded, as that number is whole.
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
  // If the scan took characters before meeting the end, there is a word to show, and the stop
  // counts as not_a_number instead.
  if (at_end && failed.length == 0) {
    notes.stop = ReadStop::end_of_file;
    notes.read_error = text.read_error();
  } else {
    notes.stop = ReadStop::not_a_number;
    notes.stop_text = std::move(failed);
    notes.stop_text.append(take_word(text));
  }
  return reading;
}

// The template's body is in this source file, so other files can link only to the two weight types
// instantiated here.
template KernelReading<float> read_kernel_with_notes<float>(TextStream&);
template KernelReading<std::int16_t> read_kernel_with_notes<std::int16_t>(TextStream&);

std::string changed_weights(const KernelReading<std::int16_t>& reading) {
  return list_changed(reading, "outside -32768..32767, weights are read modulo 65536",
                      [&](int i, std::int16_t weight) -> std::optional<std::string> {
                        if (!reading.notes.outside_range[static_cast<std::size_t>(i)]) return std::nullopt;
                        return std::to_string(weight);
                      });
}

std::string changed_weights(const KernelReading<float>& reading) {
  return list_changed(reading, "beyond single precision, weights are held as infinity or 0",
                      [&](int i, float weight) -> std::optional<std::string> {
                        if (std::isinf(weight)) return weight > 0 ? "infinity" : "-infinity";
                        // A number that is not 0 as written, too small to be held.
                        const bool lost = !reading.notes.decimals[static_cast<std::size_t>(i)].digits.empty();
                        if (weight == 0 && lost) return "0";
                        return std::nullopt;
                      });
}

bool at_separator(TextStream& text) { return text.peek() < 0 || is_white_space(text.peek()); }

TakenText take_word(TextStream& text) {
  TakenText word;
  // The limit keeps an endless word from being read through; continues then records that more of
  // it follows.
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
      // A space is held back until another word follows, so the result neither begins nor ends
      // with one.
      space_pending = !rest.empty();
      continue;
    }
    // Tested before the held space is added, so up to 41 characters can precede the dots: at 39, a
    // space and a letter still go in.
    if (rest.size() >= max_shown) return rest + "...";
    if (space_pending) rest.push_back(' ');
    space_pending = false;
    rest.push_back(static_cast<char>(c));
  }
  return rest;
}

std::string weight_name(int index) {
  // Index 5 gives "weight 6 (row 2, column 3)".
  return "weight " + std::to_string(index + 1) + " (row " + std::to_string(index / 3 + 1) + ", column " +
         std::to_string(index % 3 + 1) + ")";
}

std::string quoted(const TakenText& text) {
  if (text.whole() && text.length <= max_shown) return "'" + text.start + "'";
  std::string shown = "'" + text.start.substr(0, shortened_to) + "...'";
  // When more text followed, the length covers only the part taken, so it is left out. A complete
  // text of 41 characters shows 20 and the count.
  if (!text.continues) shown += " (" + std::to_string(text.length) + " characters)";
  return shown;
}

}  // namespace convolver
