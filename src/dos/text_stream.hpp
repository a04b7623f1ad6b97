#pragma once
// A file read in DOS text mode: CR LF reads as one line end and a Ctrl-Z
// byte ends the file. Offers a few characters of lookahead, so a scanner can
// decide on a token before it takes it.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace convolver {

class TextStream {
 public:
  // Reads the open file `fd`, which the caller keeps and closes.
  explicit TextStream(int fd) : fd_(fd) {}
  // Reads `text` as if it were the file's bytes.
  explicit TextStream(std::string_view text);

  static constexpr std::size_t max_lookahead = 3;

  // The character `ahead` positions on (0..max_lookahead-1), or -1 at the end.
  int peek(std::size_t ahead = 0);
  // Takes the next character.
  void advance();

  // While set, every character taken is appended to `taken` (null stops it),
  // so that a caller can show the text a scanner read.
  void record_into(std::string* taken) { recording_ = taken; }

 private:
  int next_translated();
  int next_raw();

  int fd_ = -1;
  std::string_view memory_;
  std::array<std::uint8_t, 4096> raw_{};
  std::size_t raw_position_ = 0;
  std::size_t raw_length_ = 0;
  static constexpr int no_byte = -2;  // no raw byte read ahead
  int raw_pushback_ = no_byte;        // one raw byte read ahead while looking for LF after CR
  bool ended_ = false;
  std::array<int, max_lookahead> lookahead_{};
  std::size_t lookahead_count_ = 0;
  std::string* recording_ = nullptr;
};

}  // namespace convolver
