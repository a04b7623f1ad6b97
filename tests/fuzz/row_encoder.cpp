// Fuzzes the PCX row encoder on rows of any length: the output must fit the
// reserve the save keeps for a row (the buffer is allocated at exactly that
// size, so AddressSanitizer sees any write past it), must decode back to the
// row, and must be the one encoding the format rules allow: maximal runs cut
// into pieces of 63 from the left, a lone value below 192 as itself, every
// other piece as a count byte and the value. Every encoder the processor
// runs must write the same bytes, each into a buffer of its own.

#include <algorithm>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "fuzz/fuzz_support.hpp"
#include "pcx/pcx_write.hpp"

namespace {

using convolver::RowEncoder;
using convolver::fuzz::check;

struct Piece {
  std::size_t count;
  std::uint8_t value;
};

std::vector<Piece> pieces_of(std::span<const std::uint8_t> encoded) {
  std::vector<Piece> pieces;
  for (std::size_t i = 0; i < encoded.size();) {
    const std::uint8_t code = encoded[i++];
    if (code < 0xC0) {
      pieces.push_back({1, code});
      continue;
    }
    check(i < encoded.size(), "a count byte ends the row");
    pieces.push_back({static_cast<std::size_t>(code - 0xC0), encoded[i++]});
    check(pieces.back().count >= 1, "a count of 0");
    check(pieces.back().count > 1 || pieces.back().value >= 0xC0, "a lone value below 192 written as a pair");
  }
  return pieces;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> row(data, size);
  const std::size_t reserve = convolver::max_encoded_row_size(row.size());
  const auto out = std::make_unique<std::uint8_t[]>(reserve == 0 ? 1 : reserve);
  const std::size_t written = convolver::encode_pcx_row(row, std::span(out.get(), reserve), RowEncoder::runs);
  check(written <= reserve, "the encoded row is longer than its reserve");
  if (convolver::runs_here(RowEncoder::ssse3)) {
    const auto stepped = std::make_unique<std::uint8_t[]>(reserve == 0 ? 1 : reserve);
    const std::size_t stepped_size =
        convolver::encode_pcx_row(row, std::span(stepped.get(), reserve), RowEncoder::ssse3);
    check(stepped_size == written && std::equal(out.get(), out.get() + written, stepped.get()),
          "the encoders write different bytes");
  }

  const std::vector<Piece> pieces = pieces_of(std::span(out.get(), written));
  std::vector<std::uint8_t> decoded;
  for (std::size_t p = 0; p < pieces.size(); ++p) {
    decoded.insert(decoded.end(), pieces[p].count, pieces[p].value);
    // A piece is followed by one of the same value only when it is a full 63.
    if (p + 1 < pieces.size() && pieces[p + 1].value == pieces[p].value) {
      check(pieces[p].count == convolver::pcx_max_run, "a run cut short of 63 pixels");
    }
  }
  check(decoded.size() == row.size(), "the decoded row has another length");
  check(std::equal(decoded.begin(), decoded.end(), row.begin()), "the decoded row differs");
  return 0;
}
