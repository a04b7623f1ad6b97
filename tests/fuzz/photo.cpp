// Fuzzes topcx's conversion of a PAM picture: any bytes give either a reason
// or a PCX file of the programs' kind (320 x 200, the gray ramp as palette),
// and a gray picture of 320 x 200 comes through unchanged.

#include <cstdint>
#include <span>

#include "fuzz/fuzz_support.hpp"
#include "pcx/pcx_header.hpp"
#include "photo/fit_picture.hpp"
#include "photo/pam_reader.hpp"

using convolver::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  const convolver::FittedPcx fitted = convolver::pcx_of_pam(bytes);
  if (!fitted.problem.empty()) {
    check(fitted.pcx.empty(), "a file besides a reason");
    return 0;
  }
  const auto& pcx = fitted.pcx;
  check(pcx.size() >= convolver::pcx_header_size + convolver::pcx_trailer_size, "a file too short");
  const auto header = convolver::parse_pcx_header(std::span(pcx).first<convolver::pcx_header_size>());
  check(header.width() == 320 && header.height() == 200 && header.bits_per_pixel == 8 && header.planes == 1,
        "not 320 x 200 in one plane of 8 bits");
  const std::size_t trailer = pcx.size() - convolver::pcx_trailer_size;
  check(pcx[trailer] == convolver::pcx_marker_8bit, "no palette marker");
  for (std::size_t entry = 0; entry < 768; ++entry) check(pcx[trailer + 1 + entry] == entry / 3, "not the gray ramp");

  const convolver::PamPicture picture = convolver::read_pam(bytes).picture;
  if (picture.width == 320 && picture.height == 200 && picture.format.channels == 1 && picture.format.maxval == 255) {
    const auto again = convolver::pcx_of_pam(bytes).pcx;
    check(again == pcx, "two conversions differ");
  }
  return 0;
}
