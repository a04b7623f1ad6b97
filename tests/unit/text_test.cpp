/*
 * Checks that code page 437 text becomes the expected UTF-8, both byte by byte and from constants
 * built at compile time.
 */
#include <gtest/gtest.h>

#include <string>

#include "text/cp437.hpp"

namespace convolver {
namespace {

TEST(Cp437, ConvertsToUtf8ThroughTheOneTable) {
  constexpr std::string_view cp437 = "A\xC4\xBA\xB1\xDF\xDC\xF8\x9B\xFF";
  std::string out;
  for_each_utf8_byte(cp437, [&](char byte) { out.push_back(byte); });
  // One ASCII letter, five three-byte characters and three two-byte ones: 9 bytes become 22.
  EXPECT_EQ(utf8_size(cp437), out.size());
  const char8_t* expected = u8"A─║▒▀▄°¢\u00A0";
  EXPECT_EQ(out, std::string(reinterpret_cast<const char*>(expected)));
}

TEST(Cp437, LinesAndTextsAreMadeAtCompileTime) {
  constexpr Cp437Line<5> line(u8"a─╥▒°");
  EXPECT_EQ(line.view(), std::string("a\xC4\xD2\xB1\xF8"));
  // The 5 is the UTF-8 length: 1 + 3 + 1 bytes.
  constexpr Cp437Text<3, 5> text(std::array<char, 3>{'a', '\xC4', '\n'});
  EXPECT_EQ(text.in(false), "a\xC4\n");
  EXPECT_EQ(text.in(true), reinterpret_cast<const char*>(u8"a─\n"));
}

}  // namespace
}  // namespace convolver
