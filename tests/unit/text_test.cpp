#include <gtest/gtest.h>

#include <string>

#include "dos/console.hpp"
#include "text/cp437.hpp"

namespace convolver {
namespace {

TEST(Cp437, ConvertsToUtf8ThroughTheOneTable) {
  constexpr std::string_view cp437 = "A\xC4\xBA\xB1\xDF\xDC\xF8\x9B\xFF";
  std::string out;
  for_each_utf8_byte(cp437, [&](char byte) { out.push_back(byte); });
  EXPECT_EQ(utf8_size(cp437), out.size());
  const char8_t* expected = u8"A─║▒▀▄°¢\u00A0";
  EXPECT_EQ(out, std::string(reinterpret_cast<const char*>(expected)));
}

TEST(Cp437, LinesAndTextsAreMadeAtCompileTime) {
  constexpr Cp437Line<5> line(u8"a─╥▒°");
  EXPECT_EQ(line.view(), std::string("a\xC4\xD2\xB1\xF8"));
  constexpr Cp437Text<3, 5> text(std::array<char, 3>{'a', '\xC4', '\n'});
  EXPECT_EQ(text.in(false), "a\xC4\n");
  EXPECT_EQ(text.in(true), reinterpret_cast<const char*>(u8"a─\n"));
}

TEST(Console, Utf8IsDecidedByTheFirstLocaleSettingThatIsSet) {
  struct Case {
    const char* lc_all;
    const char* lc_ctype;
    const char* lang;
    bool utf8;
  };
  const Case cases[] = {
      {nullptr, nullptr, nullptr, false},
      {"", "", "", false},
      {nullptr, nullptr, "C.UTF-8", true},
      {nullptr, nullptr, "en_US.utf8", true},
      {nullptr, nullptr, "de_DE.Utf-8@euro", true},
      {nullptr, nullptr, "UTF-8", true},
      {nullptr, nullptr, "utf8", true},
      {nullptr, nullptr, "C", false},
      {nullptr, nullptr, "POSIX", false},
      {nullptr, nullptr, "en_US.ISO-8859-1", false},
      {nullptr, nullptr, "en_US", false},
      {nullptr, nullptr, "en_US.UTF-16", false},
      {nullptr, nullptr, "en_US.UTF-8x", false},
      {nullptr, nullptr, "utf8.C", false},
      // The first non-empty setting decides, even against the others.
      {"C", "C.UTF-8", "C.UTF-8", false},
      {"", "C.UTF-8", "C", true},
      {nullptr, "POSIX", "en_US.UTF-8", false},
      {"en_GB.UTF-8", "C", "C", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(locale_is_utf8(c.lc_all, c.lc_ctype, c.lang), c.utf8)
        << (c.lc_all ? c.lc_all : "-") << " " << (c.lc_ctype ? c.lc_ctype : "-") << " " << (c.lang ? c.lang : "-");
  }
}

}  // namespace
}  // namespace convolver
