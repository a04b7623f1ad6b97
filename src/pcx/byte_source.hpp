#pragma once
// A picture file's bytes as the reader takes them: in order, a block at a
// time, and the trailer by its offset. A file on a descriptor is read
// through a caller's buffer (the work buffer), a file in memory is served in
// blocks of the same bounded size; both feed the same parsers, so an
// in-memory test exercises the same code as a real file.

#include <cstddef>
#include <cstdint>
#include <span>

namespace convolver {

// The largest block taken at once: the reader looks for an interrupt between
// blocks, and a block takes well under a millisecond to decode.
inline constexpr std::size_t max_block_size = 64 * 1024;

class ByteSource {
 public:
  // Reads the open file `fd`, `size` bytes long, through `buffer` (not empty;
  // at most max_block_size of it is used).
  ByteSource(int fd, std::uint64_t size, std::span<std::uint8_t> buffer);
  // Serves `bytes` as the whole file, at most `block_size` bytes at a time.
  explicit ByteSource(std::span<const std::uint8_t> bytes, std::size_t block_size = max_block_size);

  // The bytes after the ones taken so far, at most one block (the rest of the
  // last one first); empty at the end of the file or after a failed read.
  std::span<const std::uint8_t> next_block();
  // Gives back the last `count` bytes of the block just taken.
  void put_back(std::size_t count) { position_ -= count; }

  // Copies up to out.size() bytes from `offset`, without moving the order in
  // which next_block() goes on; returns how many were copied.
  std::size_t read_at(std::uint64_t offset, std::span<std::uint8_t> out);

  // The file's length in bytes, as it was when it was opened.
  std::uint64_t size() const { return size_; }
  bool failed() const { return failed_; }

 private:
  bool refill();

  int fd_ = -1;
  std::span<std::uint8_t> buffer_;
  std::span<const std::uint8_t> memory_;
  std::size_t block_size_ = max_block_size;
  // The block in hand: `length_` bytes from file offset `block_offset_`, of
  // which the first `position_` are taken.
  const std::uint8_t* block_ = nullptr;
  std::uint64_t block_offset_ = 0;
  std::size_t length_ = 0;
  std::size_t position_ = 0;
  std::uint64_t size_ = 0;
  bool failed_ = false;
};

}  // namespace convolver
