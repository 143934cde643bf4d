/*
 * Holds the shell context by reference, so the context must outlive it.
 */
#include "shell/EntryCommands.h"

namespace kalmora {

EntryCommands::EntryCommands(ShellContext& ctx) : ctx_(ctx) {}

} // namespace kalmora
