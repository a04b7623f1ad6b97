/*
 * Checks how the scale and the destination names are read from a command line, and the
 * upper-casing of names. Each case builds its words in a CommandLine, whose args() view goes to
 * read_scale and read_destinations.
 */
#include "run/options.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sys/ascii.hpp"

namespace convolver {
namespace {

struct CommandLine {
  // The pointers are taken once all words are in place. A copy of the object would still point
  // into the words of the original, so it is only built in place.
  explicit CommandLine(std::vector<std::string> words) : words_(std::move(words)) {
    for (auto& word : words_) pointers_.push_back(word.data());
  }
  Arguments args() const { return Arguments(pointers_.data(), pointers_.size()); }

 private:
  std::vector<std::string> words_;
  std::vector<char*> pointers_;
};

CommandLine line(std::vector<std::string> rest) {
  // Three fixed words come first, so the case's own words start at index 3.
  rest.insert(rest.begin(), {"floatmix", "k.txt", "p.pcx"});
  return CommandLine(std::move(rest));
}

TEST(Options, ScaleConversion) {
  struct Case {
    const char* text;
    std::int16_t scale;
  };
  // 65539 wraps to 3 in 16 bits. Spaces and tabs are skipped, a newline is not.
  for (const Case& c : {Case{"2", 2}, Case{"  \t3", 3}, Case{"-4", -4}, Case{"+5", 5}, Case{"7x", 7}, Case{"x7", 0},
                        Case{"", 0}, Case{"65539", 3}, Case{"\n3", 0}, Case{"- 3", 0}}) {
    EXPECT_EQ(parse_scale(c.text), c.scale) << '"' << c.text << '"';
  }
}

TEST(Options, NamesOnlyAtPositionsThreeAndFive) {
  struct Case {
    std::vector<std::string> rest;
    std::int16_t scale;
    std::vector<std::string> destinations;
  };
  // An unknown word uses up a pair, so the 9 in the last case is skipped, and a name at position 7
  // is ignored.
  const std::vector<Case> cases = {
      {{}, 0, {}},
      {{"-s", "2", "-d", "out.pcx"}, 2, {"out.pcx"}},
      {{"-d", "out.pcx", "-s", "2"}, 2, {"out.pcx"}},
      {{"-S", "2"}, 2, {}},
      {{"-D", "a"}, 0, {"a"}},
      {{"-s"}, 0, {}},
      {{"-s", "1", "-s", "3"}, 3, {}},
      {{"-d", "a.pcx", "-d", "b.pcx"}, 0, {"a.pcx", "b.pcx"}},
      {{"x", "-s", "2"}, 0, {}},
      {{"-s2", "-d", "x"}, 0, {}},
      {{"-s", "1", "-d"}, 1, {}},
      {{"-s", "1", "-x", "9", "-s", "5"}, 1, {}},
  };
  for (const Case& c : cases) {
    const CommandLine command = line(c.rest);
    EXPECT_EQ(read_scale(command.args()), c.scale);
    std::vector<std::string> destinations;
    for (const char* name : read_destinations(command.args())) destinations.emplace_back(name);
    EXPECT_EQ(destinations, c.destinations);
  }
}

TEST(Options, UpperCaseChangesOnlyAsciiLetters) {
  std::string name = "kernel-é.txt";
  to_upper_ascii(name.data());
  EXPECT_EQ(name, "KERNEL-é.TXT");
}

}  // namespace
}  // namespace convolver
