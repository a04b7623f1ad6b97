// Fuzzes the kernel file reader in both number syntaxes, the one FLOATMIX and
// FIXEDMIX read with, and checks every weight and the count of weights read
// against a reference reading of the same text that converts each number with
// the C library's strtod. The reading through a file descriptor must agree
// with the reading from memory.

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.hpp"
#include "kernel/kernel_notes.hpp"

namespace {

using convolver::KernelMatrix;
using convolver::TextStream;
using convolver::weight_at;
using convolver::fuzz::check;

// The text as DOS text mode delivers it: CR LF is one line end, Ctrl-Z ends the file.
std::string text_mode(std::string_view raw) {
  std::string text;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] == '\x1A') break;
    if (raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n') continue;
    text.push_back(raw[i]);
  }
  return text;
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Nearest double, then single precision; past the float range rounding gives infinity.
float reference_float(const std::string& token) {
  const double value = std::strtod(token.c_str(), nullptr);
  if (std::fabs(value) > static_cast<double>(std::numeric_limits<float>::max())) {
    const double halfway = 0x1.ffffffp127;
    if (std::fabs(value) >= halfway)
      return static_cast<float>(std::copysign(std::numeric_limits<double>::infinity(), value));
    return static_cast<float>(std::copysign(static_cast<double>(std::numeric_limits<float>::max()), value));
  }
  return static_cast<float>(value);
}

template <class Weight>
struct Reference {
  KernelMatrix<Weight> kernel{};
  int weights_read = 0;
};

// The weights the kernel text gives: numbers are read until the first token that
// is not one; the rest stay 0.
template <class Weight, class Convert>
Reference<Weight> reference_kernel(const std::string& text, bool floating, Convert convert) {
  Reference<Weight> reference;
  KernelMatrix<Weight>& kernel = reference.kernel;
  std::size_t i = 0;
  for (int& index = reference.weights_read; index < 9; ++index) {
    while (i < text.size() && is_space(text[i])) ++i;
    const std::size_t start = i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    std::size_t digits = 0;
    bool point = false;
    while (i < text.size()) {
      if (is_digit(text[i])) {
        ++digits;
      } else if (floating && text[i] == '.' && !point) {
        point = true;
      } else {
        break;
      }
      ++i;
    }
    if (digits == 0) break;
    if (floating && i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
      std::size_t j = i + 1;
      if (j < text.size() && (text[j] == '+' || text[j] == '-')) ++j;
      if (j < text.size() && is_digit(text[j])) {
        while (j < text.size() && is_digit(text[j])) ++j;
        i = j;
      }
    }
    weight_at(kernel, index / 3, index % 3) = convert(text.substr(start, i - start));
  }
  return reference;
}

std::int16_t reference_integer(const std::string& token) {
  std::uint32_t value = 0;
  for (const char c : token) {
    if (is_digit(c)) value = value * 10u + static_cast<std::uint32_t>(c - '0');
  }
  if (token.front() == '-') value = 0u - value;
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(value));
}

template <class Weight>
bool same_bits(const KernelMatrix<Weight>& a, const KernelMatrix<Weight>& b) {
  for (std::size_t r = 0; r < 3; ++r) {
    for (std::size_t c = 0; c < 3; ++c) {
      if constexpr (std::is_same_v<Weight, float>) {
        if (std::bit_cast<std::uint32_t>(a[r][c]) != std::bit_cast<std::uint32_t>(b[r][c])) return false;
      } else if (a[r][c] != b[r][c]) {
        return false;
      }
    }
  }
  return true;
}

template <class Weight>
void check_syntax(std::span<const std::uint8_t> bytes, const Reference<Weight>& expected, const char* what) {
  const std::string_view raw(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  TextStream memory_text(raw);
  const convolver::KernelReading<Weight> from_memory = convolver::read_kernel_with_notes<Weight>(memory_text);
  check(same_bits(from_memory.kernel, expected.kernel), what);
  check(from_memory.notes.weights_read == expected.weights_read, "the count of weights read differs");

  const convolver::UniqueFd file = convolver::fuzz::memory_file(bytes);
  TextStream file_text(file.get());
  const convolver::KernelReading<Weight> from_file = convolver::read_kernel_with_notes<Weight>(file_text);
  check(
      same_bits(from_file.kernel, from_memory.kernel) && from_file.notes.weights_read == from_memory.notes.weights_read,
      "the file descriptor reading differs from the memory reading");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  const std::string text = text_mode(std::string_view(reinterpret_cast<const char*>(data), size));
  check_syntax(bytes, reference_kernel<float>(text, true, reference_float),
               "FLOATMIX weights differ from the reference reading");
  check_syntax(bytes, reference_kernel<std::int16_t>(text, false, reference_integer),
               "FIXEDMIX weights differ from the reference reading");
  return 0;
}
