#include <gtest/gtest.h>

#include <string>

#include "text/cp437.hpp"

namespace convolver {
namespace {

TEST(Cp437, ConvertsToUtf8ThroughTheOneTable) {
  std::string out;
  append_cp437_as_utf8("A\xC4\xBA\xB1\xDF\xDC\xF8\x9B\xFF", out);
  const char8_t* expected = u8"A─║▒▀▄°¢\u00A0";
  EXPECT_EQ(out, std::string(reinterpret_cast<const char*>(expected)));
}

TEST(Cp437, LinesAreMadeAtCompileTime) {
  constexpr Cp437Line<5> line(u8"a─╥▒°");
  EXPECT_EQ(line.view(), std::string("a\xC4\xD2\xB1\xF8"));
}

}  // namespace
}  // namespace convolver
