/*
 * Words what the kernel reader noted as a one-line hint, or gives nothing when there is nothing to
 * tell. Both templates work from a finished KernelReading and open no file; the name serves only
 * for the text. weight_hint passes on what changed_weights finds, while kernel_hint picks its
 * wording by the kind of stop and the index where it came.
 */
#include "run/kernel_hints.hpp"

#include <cstring>
#include <type_traits>

#include "run/hint_words.hpp"

namespace convolver {
namespace {

// mixcheck's name for the syntax of weights of type Weight.
template <class Weight>
constexpr std::string_view syntax_name = std::is_same_v<Weight, float> ? "float" : "fixed";

template <class Weight>
std::string mixcheck_explains(std::string_view kernel) {
  // shell_word keeps the command fit to paste: my kernel.txt comes out in single quotes because of
  // its space.
  return " (mixcheck " + std::string(syntax_name<Weight>) + " " + shell_word(kernel) + " explains)";
}

}  // namespace

template <class Weight>
std::optional<std::string> weight_hint(std::string_view name, const KernelReading<Weight>& reading) {
  const std::string changed = changed_weights(reading);
  if (changed.empty()) return std::nullopt;
  return "kernel " + quote(name) + ": " + changed + mixcheck_explains<Weight>(name);
}

template <class Weight>
std::optional<std::string> kernel_hint(std::string_view name, const KernelReading<Weight>& reading) {
  const KernelNotes& notes = reading.notes;
  if (notes.stop == ReadStop::none) return std::nullopt;
  const std::string kernel = "kernel " + quote(name) + ": ";
  const std::string explains = mixcheck_explains<Weight>(name);
  // Counted from 0, so index 4 is weight 5 and later becomes "weights 6 to 9". At 8 no weight is
  // left and later is empty.
  const int index = notes.stop_index;
  // The weights after the one where the reading stopped, counted from 1.
  const std::string later = index == 8   ? ""
                            : index == 7 ? "weight 9"
                                         : "weights " + std::to_string(index + 2) + " to 9";
  const std::string kind = std::is_same_v<Weight, float> ? "a number" : "an integer";
  switch (notes.stop) {
    // The weight keeps the part that was read, and only those after it are 0.
    case ReadStop::cut_short: {
      const std::string read = quoted(notes.texts[static_cast<std::size_t>(index)]);
      return kernel + weight_name(index) + " " + quoted(notes.stop_text) + " is not " + kind + ": it is read as " +
             read +
             (later.empty() ? ", and the rest of the file is never read"
                            : "; " + later + (index == 7 ? " is 0" : " are 0")) +
             explains;
    }
    case ReadStop::not_a_number:
      return kernel + weight_name(index) + " is " + quoted(notes.stop_text) + ", not " + kind + ": " +
             (later.empty() ? "it is 0" : "it and " + later + " are 0") + explains;
    case ReadStop::end_of_file: {
      // Here the index is also the count of numbers read: 3 gives "ends after 3 numbers: weights 4
      // to 9 are 0".
      const std::string zero = index == 0   ? "all nine weights are 0"
                               : index == 8 ? "weight 9 is 0"
                                            : "weights " + std::to_string(index + 1) + " to 9 are 0";
      const std::string numbers = std::to_string(index) + (index == 1 ? " number" : " numbers");
      // A read error also arrives as an end of file, so it is tested before the file is called
      // empty or short.
      if (notes.read_error != 0) {
        return kernel + "could not be read" + (index == 0 ? "" : " after " + numbers) + " (" +
               std::strerror(notes.read_error) + "): " + zero;
      }
      if (index == 0) return kernel + "holds no number: " + zero + explains;
      return kernel + "ends after " + numbers + ": " + zero + explains;
    }
    case ReadStop::none:
      break;
  }
  return std::nullopt;
}

// The bodies are here and not in the header, so another weight type needs its own lines here or
// its callers fail to link.
template std::optional<std::string> weight_hint(std::string_view, const KernelReading<float>&);
template std::optional<std::string> weight_hint(std::string_view, const KernelReading<std::int16_t>&);
template std::optional<std::string> kernel_hint(std::string_view, const KernelReading<float>&);
template std::optional<std::string> kernel_hint(std::string_view, const KernelReading<std::int16_t>&);

}  // namespace convolver
