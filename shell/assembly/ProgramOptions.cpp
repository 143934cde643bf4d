/*
 * Copies the command line and the given edges into fresh options. Null or empty edges pass through
 * unchanged, and fields not assigned keep their defaults.
 */
#include "shell/assembly/ProgramOptions.h"

namespace kalmora {

ShellOptions ProgramOptions(std::vector<std::string> args, const ProgramEdges& edges) {
    ShellOptions o;
    o.args = std::move(args);
    o.clock = edges.clock;
    o.messages = edges.messages;
    o.dialogs = edges.dialogs;
    o.programDir = edges.programDir;
    o.desktopKeys = edges.desktopKeys;
    o.launcher = edges.launcher;
    o.windows = edges.windows;
    o.serialLines = edges.serialLines;
    return o;
}

} // namespace kalmora
