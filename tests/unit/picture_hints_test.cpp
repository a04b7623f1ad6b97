// The picture hint when the file's first bytes cannot be read though its
// length says there are some: a file cut short after it was opened, or a
// read that failed.

#include "run/picture_hints.hpp"

#include <gtest/gtest.h>

namespace convolver {
namespace {

TEST(PictureHints, AFileThatReadsAsNothingIsNoPcxPicture) {
  const std::optional<std::string> hint = picture_hint("p.pcx", PictureStart{{}, 1000});
  ASSERT_TRUE(hint.has_value());
  EXPECT_EQ(hint->rfind("'p.pcx' is no PCX picture, which the programs cannot show", 0), 0u) << *hint;
}

}  // namespace
}  // namespace convolver
