/*
 * Feeds a picture's rows, from the top, through gray_row into a GrayFit and turns the fitted
 * levels into a PCX file; the two entry points differ in where their samples come from.
 */
#include "photo/fit_picture.hpp"

#include "photo/gray_pcx.hpp"
#include "photo/pam_reader.hpp"

namespace convolver {

FittedPcx pcx_of_pam(std::span<const std::uint8_t> pam) {
  const PamReading reading = read_pam(pam);
  // On a problem `pcx` stays empty and the picture is not touched.
  if (!reading.problem.empty()) return {{}, reading.problem};
  const PamPicture& picture = reading.picture;
  GrayFit fit(picture.width, picture.height);
  std::vector<std::uint16_t> samples(std::size_t{picture.width} * picture.format.channels);
  std::vector<std::uint8_t> levels(picture.width);
  for (std::uint32_t y = 0; y < picture.height; ++y) {
    pam_row(picture, y, samples);
    gray_row(samples, picture.format, levels);
    fit.add_row(levels);
  }
  return {gray_pcx(fit.levels()), {}};
}

std::vector<std::uint8_t> pcx_of_rgba(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height) {
  constexpr SampleFormat format{4, 255};
  GrayFit fit(width, height);
  std::vector<std::uint16_t> samples(std::size_t{width} * format.channels);
  std::vector<std::uint8_t> levels(width);
  for (std::uint32_t y = 0; y < height; ++y) {
    // Rows follow each other without padding: at width 100, row 2 starts at byte 800. The copy
    // widens each byte to the 16-bit samples gray_row takes.
    const auto row = rgba.subspan(std::size_t{y} * samples.size(), samples.size());
    std::copy(row.begin(), row.end(), samples.begin());
    gray_row(samples, format, levels);
    fit.add_row(levels);
  }
  return gray_pcx(fit.levels());
}

}  // namespace convolver
