#include "display/display_module.hpp"

#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <string>
#include <vector>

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

// Where a module is looked for, in order.
std::vector<std::string> module_folders() {
  std::vector<std::string> folders;
  const std::string beside = executable_folder();
  if (!beside.empty()) {
    folders.push_back(beside);
    const std::filesystem::path installed = std::filesystem::path(beside + CONVOLVER_MODULE_DIR_FROM_BIN "/");
    folders.push_back(installed.lexically_normal().string());
  }
  // An installed program finds the configured folder relative to itself too.
  if (std::find(folders.begin(), folders.end(), CONVOLVER_MODULE_DIR "/") == folders.end())
    folders.push_back(CONVOLVER_MODULE_DIR "/");
  return folders;
}

std::string listed(const std::vector<std::string>& items) {
  std::string text;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) text += i + 1 == items.size() ? " or " : ", ";
    text += items[i];
  }
  return text;
}

struct OpenedModule {
  void* handle = nullptr;
  std::string problem;
};

OpenedModule open_module(std::string_view name) {
  const std::string file_name = "convolver-" + std::string(name) + ".so";
  const std::string package = "convolver-" + std::string(name);
  const std::vector<std::string> folders = module_folders();
  for (const std::string& folder : folders) {
    const std::string path = folder + file_name;
    // Only what is there is loaded, so that a module that exists but cannot
    // load (a library it needs is missing) is told apart from no module.
    if (::access(path.c_str(), F_OK) != 0) continue;
    // RTLD_LOCAL keeps the module's libraries out of the program's namespace.
    if (void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) return {handle, {}};
    // The loader's own words, which name the module first.
    const char* loader_error = ::dlerror();
    std::string_view error = loader_error != nullptr ? loader_error : "";
    if (error.starts_with(path + ": ")) error.remove_prefix(path.size() + 2);
    return {nullptr, "cannot load " + path + ": " + std::string(error) + " (reinstall the package " + package + ")"};
  }
  return {nullptr, file_name + " is not in " + listed(folders) + " (install the package " + package + ")"};
}

}  // namespace

ModuleStart start_display_module(std::string_view name, std::string_view title) {
  // The module stays loaded until the process ends: the libraries it brings
  // in (glib among them) cannot be unloaded safely.
  OpenedModule module = open_module(name);
  if (module.handle == nullptr) return {nullptr, std::move(module.problem)};
  auto* open = reinterpret_cast<ConvolverOpenDisplay*>(::dlsym(module.handle, "convolver_open_display_2"));
  if (open == nullptr) {
    return {nullptr, "convolver-" + std::string(name) +
                         ".so is from another version of convolver (reinstall the "
                         "package convolver-" +
                         std::string(name) + ")"};
  }
  std::array<char, 512> message{};
  std::unique_ptr<DisplayBackend> backend(open(std::string(title).c_str(), message.data(), message.size()));
  std::string text(message.data());
  if (!backend && text.empty()) text = "convolver-" + std::string(name) + ".so did not start";
  return {std::move(backend), std::move(text)};
}

}  // namespace convolver
