// Binds the ReportCommands group into the program.
#include "shell/assembly/ShellAssembly.h"
#include "shell/assembly/ShellControllerLinks.h"
#include "shell/commands/ReportCommands.h"
#include "shell/services/ShellReportServices.h"
#include "shell/main/TMain.h"

namespace kalmora {

// Makes the report services first, then the command group that is given them. The main window,
// both timers and the controller links must already exist, because they are dereferenced here and
// not looked up on use.
void ShellAssembly::bindReportCommands() {
    reportServices_ =
        std::make_unique<ShellReportServices>(*more_, main_->State, *houseKeepingTimer_, *rateTimer_);
    reportCommands_ = std::make_unique<ReportCommands>(
        *ctx_, ReportCommands::Parts{*more_, *reportServices_, services_, opt_.programDir, houseKeepingTimer_.get(), rateTimer_.get(),
                                     *controllerLinks_});
}

} // namespace kalmora
