/*
 * Delivers characters in three stages: next_raw refills a block from the descriptor or memory,
 * next_translated applies the text-mode rules, and peek queues the results until advance takes
 * them. Bytes are read only as lookahead demands.
 */
#include "dos/text_stream.hpp"

#include <unistd.h>

#include <cassert>
#include <cerrno>
#include <cstring>

#include "sys/retry.hpp"

namespace convolver {
namespace {

constexpr int ctrl_z = 0x1A;

}  // namespace

TextStream::TextStream(std::string_view text) : memory_(text) {}

int TextStream::next_raw() {
  if (raw_pushback_ != no_byte) {
    const int byte = raw_pushback_;
    raw_pushback_ = no_byte;
    return byte;
  }
  if (raw_position_ == raw_length_) {
    if (fd_ < 0) {
      const std::size_t take = memory_.size() < raw_.size() ? memory_.size() : raw_.size();
      // An empty view may have no data pointer at all, which memcpy must not get.
      if (take > 0) std::memcpy(raw_.data(), memory_.data(), take);
      memory_.remove_prefix(take);
      raw_length_ = take;
    } else {
      const ssize_t got = retry_interrupted([&] { return ::read(fd_, raw_.data(), raw_.size()); });
      // A failed read leaves the block empty, so it looks like the end of the text except for this
      // errno.
      if (got < 0) read_error_ = errno;
      raw_length_ = got > 0 ? static_cast<std::size_t>(got) : 0;
    }
    raw_position_ = 0;
    if (raw_length_ == 0) return -1;
  }
  return raw_[raw_position_++];
}

int TextStream::next_translated() {
  if (ended_) return -1;
  int byte = next_raw();
  if (byte == ctrl_z || byte < 0) {
    // Latched, so nothing behind a Ctrl-Z is delivered by later calls.
    ended_ = true;
    return -1;
  }
  if (byte == '\r') {
    const int following = next_raw();
    if (following == '\n') {
      byte = '\n';
    } else {
      // A lone CR stays a CR and the byte behind it waits its turn. An end, -1, can wait too,
      // since no_byte is -2.
      raw_pushback_ = following;
    }
  }
  return byte;
}

int TextStream::peek(std::size_t ahead) {
  assert(ahead < max_lookahead);
  while (lookahead_count_ <= ahead) lookahead_[lookahead_count_++] = next_translated();
  return lookahead_[ahead];
}

void TextStream::advance() {
  // Peeking first ensures a queued entry, so the count below cannot drop under zero.
  const int taken = peek();
  if (recording_ != nullptr && taken >= 0) recording_->push_back(static_cast<char>(taken));
  for (std::size_t i = 1; i < lookahead_count_; ++i) lookahead_[i - 1] = lookahead_[i];
  --lookahead_count_;
}

}  // namespace convolver
