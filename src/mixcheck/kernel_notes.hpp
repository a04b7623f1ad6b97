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

// Reads the kernel in `text` with `scan` (scan_float or scan_integer), as the
// programs do, and notes each weight's text and where and why the reading
// stopped. Instantiated for both weights in kernel_notes.cpp.
template <class Weight>
KernelReading<Weight> read_kernel_with_notes(TextStream& text, std::optional<Weight> (*scan)(TextStream&));

}  // namespace convolver
