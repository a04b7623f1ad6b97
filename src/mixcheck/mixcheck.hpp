#pragma once
// mixcheck: shows how floatmix and fixedmix read a kernel file, what the
// kernel can do to a picture, and how one output pixel comes about.

#include "run/options.hpp"

namespace convolver {

// Exit status: 0 when the kernel reads whole and cleanly, 1 when a read
// stopped early or the picture is unusable, 2 on a usage error. `utf8`: the
// locale's character set is UTF-8.
int run_mixcheck(Arguments args, bool utf8);

}  // namespace convolver
