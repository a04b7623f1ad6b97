#include "sys/terminal_text.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace convolver {
namespace {

// The first of LC_ALL, LC_CTYPE, LANG that is set and not empty decides; its
// codeset, or the whole value when it has none, is compared without regard
// to case.
TEST(LocaleIsUtf8, FirstSetVariableDecides) {
  struct Case {
    const char* all;
    const char* ctype;
    const char* lang;
    bool utf8;
  };
  const Case cases[] = {
      {nullptr, nullptr, "C.UTF-8", true},
      {nullptr, nullptr, "en_US.utf8", true},
      {nullptr, nullptr, "de_DE.Utf-8@euro", true},
      {nullptr, nullptr, "de_DE.ISO-8859-15@euro", false},
      {nullptr, nullptr, "C", false},
      {nullptr, nullptr, "POSIX", false},
      {nullptr, nullptr, "en_US.ISO-8859-1", false},
      {nullptr, nullptr, "en_US", false},
      {nullptr, nullptr, "en_US.UTF-16", false},
      {nullptr, nullptr, "en_US.UTF-8x", false},
      {nullptr, nullptr, "utf8.C", false},
      // A codeset alone is the whole value.
      {nullptr, nullptr, "UTF-8", true},
      {nullptr, nullptr, "utf8", true},
      {nullptr, nullptr, "UTF-8@euro", false},
      {nullptr, nullptr, nullptr, false},
      {"", "", "", false},
      {"C", nullptr, "C.UTF-8", false},
      {"", "POSIX", "C.UTF-8", false},
      {"", "", "C.UTF-8", true},
      {nullptr, "en_GB.UTF-8", "C", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(locale_is_utf8(c.all, c.ctype, c.lang), c.utf8)
        << (c.all ? c.all : "-") << " " << (c.ctype ? c.ctype : "-") << " " << (c.lang ? c.lang : "-");
  }
}

TEST(EscapeControlBytes, KeepsPrintableTextAndAnIncompletePair) {
  EXPECT_EQ(escape_control_bytes("plain é ~ \xC2\xA0", true), "plain é ~ \xC2\xA0");
  EXPECT_EQ(escape_control_bytes("\xC2", true), "\xC2");
  EXPECT_EQ(escape_control_bytes(std::string("\0\x1F\xC2\x80\xC2\x9F", 6), true), "\\000\\037\\302\\200\\302\\237");
  EXPECT_EQ(escape_control_bytes("\x80\x9F\xA0", false), "\\200\\237\xA0");
}

}  // namespace
}  // namespace convolver
