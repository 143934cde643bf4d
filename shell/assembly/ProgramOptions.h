#pragma once
// The options of the program as main() runs it: the command line, and for everything else the
// program's own services (its monitors, dialogs, messages, power service, sounds, programs and
// windows). An in-process test that checks the program's road builds the shell from the same
// options and may give only what lies at the program's edge: the clock, the scripted answers
// of message boxes and dialogs, the program folder, the desktop's global keys, what starts
// other programs and opens documents (the desktop's launcher), other programs' windows and the
// modem lines of the serial devices. The bus addresses and the other
// folders come from the environment, as they do for the program.

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "shell/assembly/ShellAssembly.h"

namespace kalmora {

struct ProgramEdges {
    const IClock* clock = nullptr;        // null: the process clock
    IMessages* messages = nullptr;        // null: the message box
    IShellDialogs* dialogs = nullptr;     // null: the shell's dialogs
    std::filesystem::path programDir;     // empty: the installed program folder
    // Makes a global key of the desktop (the X11 key grab); empty: the desktop's.
    std::function<std::unique_ptr<IGlobalHotKey>()> desktopKeys;
    IProcessLauncher* launcher = nullptr; // null: the desktop's (the programs, pages and help it opens)
    IWindowSystem* windows = nullptr;     // null: the desktop's (other programs' windows, e.g. a download's)
    // The modem lines of the serial devices (the carrier of a modem connection); empty: read
    // from the devices.
    std::function<std::unique_ptr<ISerialLineReader>()> serialLines;
};

ShellOptions ProgramOptions(std::vector<std::string> args, const ProgramEdges& edges = {});

} // namespace kalmora
