// A display module as an earlier release built it: its entry point carries
// an older interface version, which the programs must refuse, not call.

#include <cstddef>

extern "C" __attribute__((visibility("default"))) void* convolver_open_display_1(const char* /*title*/,
                                                                                 char* /*message*/,
                                                                                 std::size_t /*message_size*/) {
  return nullptr;
}
