#pragma once
// Whether a program file may be run with the rights of the running user: as
// ssh's StrictModes asks of its files, no one but root and that user can
// have put it there or can change it.

#include <string>

namespace convolver {

// Empty when the file at the absolute `path` and every folder on the way to
// it from / (the folders that hold the links on the way too) belong to root
// or the running user, and the file and the folder that holds it are
// writable by neither their group nor others; otherwise why not. A folder
// further up may be writable by all when it is sticky (as /tmp): then no one
// else can move or remove what is ours inside it.
std::string untrusted_because(const std::string& path);

}  // namespace convolver
