/*
 * Serves a file's bytes from a descriptor or from memory, a negative fd_ meaning memory.
 * next_block() calls refill() only when the block in hand is used up, and refill() moves the
 * block's start, offset, length and position together. read_at() changes none of these, so it may
 * come between blocks.
 */
#include "pcx/byte_source.hpp"

#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "sys/retry.hpp"

namespace convolver {

ByteSource::ByteSource(int fd, std::uint64_t size, std::span<std::uint8_t> buffer)
    : fd_(fd), buffer_(buffer.first(std::min(buffer.size(), max_block_size))), size_(size) {}

ByteSource::ByteSource(std::span<const std::uint8_t> bytes, std::size_t block_size)
    : memory_(bytes), block_size_(std::clamp<std::size_t>(block_size, 1, max_block_size)), size_(bytes.size()) {}

bool ByteSource::refill() {
  // The end of the block in hand, 0 before the first one.
  const std::uint64_t offset = block_offset_ + length_;
  if (fd_ < 0) {
    if (offset >= memory_.size()) return false;
    block_ = memory_.data() + offset;
    block_offset_ = offset;
    length_ = std::min<std::size_t>(block_size_, memory_.size() - static_cast<std::size_t>(offset));
    position_ = 0;
    return true;
  }
  // A failed read is final: later calls give no bytes and do not read again.
  if (failed_) return false;
  const ssize_t got = retry_interrupted([&] { return ::read(fd_, buffer_.data(), buffer_.size()); });
  if (got > 0) {
    block_ = buffer_.data();
    block_offset_ = offset;
    length_ = static_cast<std::size_t>(got);
    position_ = 0;
    return true;
  }
  // A result of 0 is the end of the file and leaves failed_ unset, which lets callers tell the two
  // apart.
  if (got < 0) failed_ = true;
  return false;
}

std::span<const std::uint8_t> ByteSource::next_block() {
  if (position_ == length_ && !refill()) return {};
  const std::span<const std::uint8_t> rest(block_ + position_, length_ - position_);
  // The whole rest counts as taken; after put_back(872) on a first block of 1000, position_ is 128
  // and the next call returns those 872 bytes without a refill.
  position_ = length_;
  return rest;
}

std::size_t ByteSource::read_at(std::uint64_t offset, std::span<std::uint8_t> out) {
  if (fd_ < 0) {
    if (offset >= memory_.size()) return 0;
    const auto start = static_cast<std::size_t>(offset);
    const std::size_t count = std::min(out.size(), memory_.size() - start);
    std::memcpy(out.data(), memory_.data() + start, count);
    return count;
  }
  // The bytes may be in the block in hand already (a small file is one block).
  if (offset >= block_offset_ && offset + out.size() <= block_offset_ + length_) {
    std::memcpy(out.data(), block_ + (offset - block_offset_), out.size());
    return out.size();
  }
  return read_fully_at(fd_, out, offset);
}

}  // namespace convolver
