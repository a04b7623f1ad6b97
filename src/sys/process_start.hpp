#pragma once
// What a run needs of its process before it opens anything.

namespace convolver {

// Puts /dev/null on any of descriptors 0, 1 and 2 that is closed, so that no
// file the run opens (the interrupt pipe, a picture) takes the place of
// standard input or output; and ignores SIGPIPE and SIGXFSZ, so that a closed
// output pipe or a file size limit makes writes fail with EPIPE or EFBIG
// (handled as failed writes) instead of killing the run mid-save.
void prepare_process();

}  // namespace convolver
