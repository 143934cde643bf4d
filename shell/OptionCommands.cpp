/*
 * Holds the shell context by reference, so the context must outlive it.
 */
#include "shell/OptionCommands.h"

namespace kalmora {

OptionCommands::OptionCommands(ShellContext& ctx) : ctx_(ctx) {}

} // namespace kalmora
