#pragma once
// Outside text (file names, kernel text) shown on a terminal must not drive
// it: a name may hold escape sequences that set the title, clear the screen
// or fake a line. Control bytes are shown as \ooo and the backslash as \\, as
// ls does; text for a file or pipe keeps its bytes, since scripts read them.

#include <string>
#include <string_view>

namespace convolver {

// True when the locale that the values of LC_ALL, LC_CTYPE and LANG name (the
// first that is set and not empty; null when unset) uses the UTF-8 character
// set: its codeset, after the '.' and before any '@', or else the whole
// value, is "UTF-8" or "UTF8" in any case.
bool locale_is_utf8(const char* lc_all, const char* lc_ctype, const char* lang);

// `text` with C0 controls, DEL and C1 controls written as \ooo and each
// backslash as \\. C1 controls are the pairs C2 80 to C2 9F in UTF-8 and the
// bytes 80 to 9F otherwise.
std::string escape_control_bytes(std::string_view text, bool utf8);

// `text` as it is to be written to `fd`: escaped when `fd` is a terminal
// (under the locale's character set, UTF-8 or not), unchanged otherwise.
std::string text_for_stream(int fd, std::string_view text, bool utf8);

}  // namespace convolver
