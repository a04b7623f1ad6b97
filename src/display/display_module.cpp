#include "display/display_module.hpp"

#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

#include <string>

namespace convolver {
namespace {

// The folder of the running executable, with its trailing slash.
std::string executable_folder() {
  char path[PATH_MAX];
  const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path);
  if (length <= 0 || static_cast<std::size_t>(length) >= sizeof path) return {};
  const std::string_view whole(path, static_cast<std::size_t>(length));
  return std::string(whole.substr(0, whole.rfind('/') + 1));
}

void* open_module(const std::string& file_name) {
  const std::string beside = executable_folder();
  const std::string installed_from_bin = beside.empty() ? beside : beside + CONVOLVER_MODULE_DIR_FROM_BIN "/";
  for (const std::string& folder : {beside, installed_from_bin, std::string(CONVOLVER_MODULE_DIR "/")}) {
    if (folder.empty()) continue;
    // RTLD_LOCAL keeps the module's libraries out of the program's namespace.
    if (void* module = ::dlopen((folder + file_name).c_str(), RTLD_NOW | RTLD_LOCAL)) return module;
  }
  return nullptr;
}

}  // namespace

std::unique_ptr<DisplayBackend> start_display_module(std::string_view name, std::string_view title) {
  // The module stays loaded until the process ends: the libraries it brings
  // in (glib among them) cannot be unloaded safely.
  void* module = open_module("convolver-" + std::string(name) + ".so");
  if (module == nullptr) return nullptr;
  auto* start = reinterpret_cast<ConvolverStartDisplay*>(::dlsym(module, "convolver_start_display"));
  if (start == nullptr) return nullptr;
  return std::unique_ptr<DisplayBackend>(start(std::string(title).c_str()));
}

}  // namespace convolver
