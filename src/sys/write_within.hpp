#pragma once
// A write that gives up after a while: on the way out of a run, the terminal
// may be one that nobody reads (a stopped flow, a hung link), and the run
// must end all the same.

#include <chrono>
#include <string_view>

namespace convolver {

// Writes `text` to `fd` without ever blocking longer than `limit` in all; a
// terminal or a pipe is written through a non-blocking descriptor of its own,
// so that the descriptor shared with other processes keeps its flags. False
// when not all of it could be written in that time.
bool write_within(int fd, std::string_view text, std::chrono::milliseconds limit);

}  // namespace convolver
