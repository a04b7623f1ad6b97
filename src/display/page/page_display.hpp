#pragma once
// The web page's display: the page draws the Screen on its own canvas, so the
// backend only keeps the picture the run showed last, for the page to take
// once the run has ended.

#include "picture/screen.hpp"

namespace convolver {

// The Screen as it was last shown since forget_page_screen(), or null when
// nothing was shown.
const Screen* last_page_screen();
void forget_page_screen();

}  // namespace convolver
