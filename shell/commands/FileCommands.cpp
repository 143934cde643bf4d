#include "shell/commands/FileCommands.h"

namespace kalmora {

// "Beenden" and the tray menu's "Kalmora beenden" are the exit sequence's (ExitSequence).
FileCommands::FileCommands(ShellContext& ctx) : ctx_(ctx) {}

} // namespace kalmora
