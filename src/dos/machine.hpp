#pragma once
// The PC a run uses, as one object: the video adapter and the display that
// shows it, the graphics kit, the console and the lines on standard error.
// Whoever runs the programs' steps (a program's main, mixcheck, the web
// page, a test) makes one from its settings and hands it on; nothing of it
// is kept for the whole process.

#include <string>
#include <utility>

#include "display/display.hpp"
#include "dos/console.hpp"
#include "dos/kit.hpp"
#include "dos/video.hpp"
#include "sys/diagnostic.hpp"

namespace convolver {

// What a machine takes from where it runs: the settings of the environment,
// read by whoever makes it. The default shows nothing and writes no UTF-8.
struct MachineSettings {
  DisplayChoice display;
  // The locale's character set is UTF-8: the closing screen's box drawing
  // and the escaping of outside text on a terminal follow it.
  bool utf8 = false;
};

// The default settings with the display `request` ("none" shows nothing,
// whatever the session offers).
inline MachineSettings settings_asking_for(std::string request) {
  MachineSettings settings;
  settings.display.request = std::move(request);
  return settings;
}

struct Machine {
  explicit Machine(const MachineSettings& settings = {}) {
    diagnostics.utf8 = settings.utf8;
    video.choice = settings.display;
  }
  // A display still shown stops with no listener left to tell.
  ~Machine() { diagnostics.listener = nullptr; }
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  Diagnostics diagnostics;
  Video video;
  Kit kit;
  Console console;
};

}  // namespace convolver
