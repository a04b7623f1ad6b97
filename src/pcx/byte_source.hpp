#pragma once
// Where the kit's readers get a picture file's bytes: a file read in chunks
// through a caller's buffer (the work buffer), or a file already in memory.
// Both feed the same parsers, so an in-memory test exercises the same code as
// a real file.

#include <cstddef>
#include <cstdint>
#include <span>

namespace convolver {

class ByteSource {
 public:
  // Reads the open file `fd` through `buffer`, which must not be empty.
  ByteSource(int fd, std::span<std::uint8_t> buffer);
  // Serves `bytes` as if they were the whole file.
  explicit ByteSource(std::span<const std::uint8_t> bytes);

  // The next byte 0..255, or -1 at the end of the file or after a read error.
  int next() {
    if (position_ < length_) return data_[position_++];
    return refill() ? data_[position_++] : -1;
  }

  // The bytes read ahead and not yet taken, and taking `count` of them
  // (at most buffered().size()), for parsers that scan many bytes at once.
  std::span<const std::uint8_t> buffered() const { return {data_ + position_, length_ - position_}; }
  void take(std::size_t count) { position_ += count; }

  // Copies up to out.size() bytes; returns how many were copied.
  std::size_t read(std::span<std::uint8_t> out);

  // Continues reading at `offset` from the start of the file.
  bool seek(std::uint64_t offset);

  // The file's length in bytes, as it was when it was opened.
  std::uint64_t size() const { return size_; }
  bool failed() const { return failed_; }

 private:
  bool refill();

  int fd_ = -1;
  std::span<std::uint8_t> buffer_;
  const std::uint8_t* data_ = nullptr;
  std::size_t position_ = 0;
  std::size_t length_ = 0;
  std::uint64_t size_ = 0;
  bool failed_ = false;
};

}  // namespace convolver
