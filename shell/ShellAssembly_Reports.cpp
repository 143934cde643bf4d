// Binds the ReportCommands group into the program.
#include "shell/ShellAssembly.h"
#include "shell/ReportCommands.h"

namespace kalmora {

void ShellAssembly::bindReportCommands() {
    reportCommands_ = std::make_unique<ReportCommands>(*ctx_);
}

} // namespace kalmora
