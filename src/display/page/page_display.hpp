#pragma once
// The web page's display: the page draws the Screen on its own canvas, so the
// backend only keeps each picture the run showed, for the page to take once
// the run has ended.

#include <vector>

#include "picture/screen.hpp"

namespace convolver {

// The pictures the last runs showed, in order; a picture that shows nothing
// new (the same pixels and colours as the one before) is kept once.
const std::vector<Screen>& page_frames();
void clear_page_frames();

}  // namespace convolver
