/*
 * Holds the shell context by reference, so the context must outlive it.
 */
#include "shell/NavigationCommands.h"

namespace kalmora {

NavigationCommands::NavigationCommands(ShellContext& ctx) : ctx_(ctx) {}

} // namespace kalmora
