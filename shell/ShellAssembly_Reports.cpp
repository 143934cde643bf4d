// Binds the ReportCommands group into the program.
#include "shell/ShellAssembly.h"
#include "shell/ReportCommands.h"

namespace kalmora {

void ShellAssembly::bindReportCommands() {
    reportCommands_ = std::make_unique<ReportCommands>(
        *ctx_, ReportCommands::Parts{*more_, services_, opt_.programDir, houseKeepingTimer_.get(), rateTimer_.get(),
                                     [this] { return lcr_.get(); }});
}

} // namespace kalmora
