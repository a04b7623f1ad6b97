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

// Text a reader took, for showing it: its first characters and its length,
// so that a number of a million digits costs no more than a short one.
struct TakenText {
  static constexpr std::size_t kept = 64;
  std::string start;         // the first `kept` characters
  std::uint64_t length = 0;  // of the whole text
  bool continues = false;    // more followed that was not taken

  void push_back(char c) {
    if (start.size() < kept) start.push_back(c);
    ++length;
  }
  void append(const TakenText& more) {
    for (std::size_t i = 0; i < more.start.size() && start.size() < kept; ++i) start.push_back(more.start[i]);
    length += more.length;
    continues = more.continues;
  }
  bool whole() const { return length == start.size() && !continues; }
};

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

  // While set, every character taken is added to `taken` (null stops it),
  // so that a caller can show the text a scanner read.
  void record_into(TakenText* taken) { recording_ = taken; }

  // The errno of a read of the file that failed, which ends the text as its
  // end would; 0 when every read succeeded.
  int read_error() const { return read_error_; }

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
  int read_error_ = 0;
  std::array<int, max_lookahead> lookahead_{};
  std::size_t lookahead_count_ = 0;
  TakenText* recording_ = nullptr;
};

}  // namespace convolver
