/*
 * Holds the shell context by reference, so the context must outlive it.
 */
#include "shell/DialUpCommands.h"

namespace kalmora {

DialUpCommands::DialUpCommands(ShellContext& ctx) : ctx_(ctx) {}

} // namespace kalmora
