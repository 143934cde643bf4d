/*
 * Keeps a reference to the context, which must outlive the object.
 */
#include "shell/ReportCommands.h"

namespace kalmora {

ReportCommands::ReportCommands(ShellContext& ctx) : ctx_(ctx) {}

} // namespace kalmora
