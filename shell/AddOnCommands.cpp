/*
 * Holds the shell context by reference, so the context must outlive this object.
 */
#include "shell/AddOnCommands.h"

namespace kalmora {

AddOnCommands::AddOnCommands(ShellContext& ctx) : ctx_(ctx) {}

} // namespace kalmora
