#pragma once
// The PC a run uses, as one object: the video adapter and the display that
// shows it, the graphics kit, the console and the lines on standard error,
// and the folder its names are found in.
// Whoever runs the programs' steps (a program's main, mixcheck, the web
// page, a test) makes one from its settings and hands it on; nothing of it
// is kept for the whole process.

#include <unistd.h>

#include <string>
#include <utility>

#include "display/display.hpp"
#include "dos/console.hpp"
#include "dos/kit.hpp"
#include "dos/video.hpp"
#include "sys/diagnostic.hpp"
#include "sys/file_folder.hpp"

namespace convolver {

// The run's standard descriptors.
struct StandardStreams {
  int input = STDIN_FILENO;
  int output = STDOUT_FILENO;
  int errors = STDERR_FILENO;
};

// What a machine takes from where it runs: the settings of the environment,
// read by whoever makes it, and where the run's outside world is. The default
// shows nothing, writes no UTF-8, and is a program's own: its process's
// standard descriptors and current folder.
struct MachineSettings {
  DisplayChoice display;
  // The locale's character set is UTF-8: the closing screen's box drawing
  // and the escaping of outside text on a terminal follow it.
  bool utf8 = false;
  StandardStreams streams;
  // Where the run's file names are resolved.
  FileFolder folder;
  // The run is its process's one: it readies the process's standard
  // descriptors and signals, and records the signals that end it. A run that
  // shares its process (the Python module's) leaves all of them as they are,
  // and no signal interrupts it.
  bool owns_process = true;
};

// The default settings with the display `request` ("none" shows nothing,
// whatever the session offers).
inline MachineSettings settings_asking_for(std::string request) {
  MachineSettings settings;
  settings.display.request = std::move(request);
  return settings;
}

struct Machine {
  explicit Machine(const MachineSettings& settings = {})
      : folder(settings.folder), owns_process(settings.owns_process) {
    diagnostics.utf8 = settings.utf8;
    diagnostics.fd = settings.streams.errors;
    console.input = settings.streams.input;
    console.output = settings.streams.output;
    video.choice = settings.display;
  }
  // A display still shown stops with no listener left to tell.
  ~Machine() { diagnostics.listener = nullptr; }
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  const FileFolder folder;
  const bool owns_process;
  Diagnostics diagnostics;
  Video video;
  Kit kit;
  Console console;
};

}  // namespace convolver
