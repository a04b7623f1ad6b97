#pragma once
// The kernel file's reader, the one the programs, mixcheck, the tests and
// the fuzzers all use: nine numbers row by row; a read that meets something
// that is not a number stops the reading, that weight and all later ones stay
// 0, and text after the ninth number is never read. Beside the weights it
// notes what the programs never say: the text of each weight, where the
// reading stopped and why; a caller that wants only the weights leaves the
// notes unread. The notes keep only the start of each text, so any file reads
// in time linear in its length and in little memory.

#include <array>
#include <string>

#include "kernel/kernel_matrix.hpp"
#include "kernel/kernel_reader.hpp"

namespace convolver {

enum class ReadStop {
  none,          // nine numbers, each ending at white space or the end of the file
  cut_short,     // a number ran into a character that is no part of it ("0.5" read as 0)
  not_a_number,  // a read found no number at all
  end_of_file,   // the file ended before the ninth number
};

struct KernelNotes {
  std::array<TakenText, 9> texts;        // the text each read took, without the space before it
  std::array<DecimalSplit, 9> decimals;  // each number as written (float weights only)
  std::array<bool, 9> outside_range{};   // an integer written outside -32768..32767 (integer weights only)
  int weights_read = 0;
  ReadStop stop = ReadStop::none;
  int stop_index = -1;  // the weight (0..8, row by row) where the reading went wrong
  TakenText stop_text;  // the offending word
  int read_error = 0;   // with end_of_file: the errno of the read that failed, 0 at the file's real end
};

template <class Weight>
struct KernelReading {
  KernelMatrix<Weight> kernel{};
  KernelNotes notes;
};

// The kernel exactly as the program with weights of type Weight (float or
// std::int16_t) reads it, with the notes. Stops where the program stops,
// apart from the rest of a word cut short.
template <class Weight>
KernelReading<Weight> read_kernel_with_notes(TextStream& text);

// The weights read whole that do not hold the number as written: integers
// outside -32768..32767, which keep their value modulo 65536, and numbers
// beyond single precision (held as infinity) or too small for it (held as 0).
// Empty when every weight is its number. Else one sentence naming each, as
// the run's hint and mixcheck give it: "outside -32768..32767, weights are read
// modulo 65536: weight 1 (row 1, column 1) '40000' as -25536".
std::string changed_weights(const KernelReading<std::int16_t>& reading);
std::string changed_weights(const KernelReading<float>& reading);

// Takes the rest of a word (up to white space), at most TakenText::kept characters of it.
TakenText take_word(TextStream& text);
// Takes what is left of the file for display: its words one space apart, shortened.
std::string take_rest(TextStream& text);
// True at white space or the end of the file: a number read up to here is whole.
bool at_separator(TextStream& text);

// How messages name weight `index` (0..8, row by row): "weight 4 (row 2, column 1)",
// everything counted from 1.
std::string weight_name(int index);
// A text for a message, in quotes: whole when short; otherwise its start, and
// its length when that is known.
std::string quoted(const TakenText& text);

}  // namespace convolver
