// Binds the AddOnCommands group into the program.
#include "shell/assembly/ShellAssembly.h"

#include <QCoreApplication>

#include "components/TTrayIcon95.h"
#include "engine/TLCRClass.h"
#include "platform/qt/GlobalHotKey.h"
#include "platform/qt/TMyTimer32.h"
#include "shell/commands/AddOnCommands.h"
#include "shell/road/AutoDisconnect.h"
#include "shell/services/Autostart.h"
#include "shell/commands/EntryCommands.h"
#include "shell/commands/ExitSequence.h"
#include "shell/assembly/ExternalRequests.h"
#include "shell/road/Housekeeping.h"
#include "shell/commands/LiveWindows.h"
#include "shell/road/MonitorControl.h"
#include "shell/commands/MonthView.h"
#include "shell/assembly/ShellFirstCfgServices.h"
#include "shell/windows/TCurrentStateWnd.h"
#include "shell/main/TMain.h"
#include "shell/main/TMainMoreDlgs.h"
#include "shell/main/Tray.h"

namespace kalmora {

// Fills the add-on commands' hooks with lambdas that look up the assembly's members when called,
// then builds the commands and takes the default homepage from them. One hook leads to
// RenewLeastCostRouting, which swaps the router and keeps the housekeeping's plain pointer in
// step.
void ShellAssembly::bindAddOns() {
    AddOnParts p;
    p.programFolder = opt_.programDir.string();
    p.programFile = RunningProgramPath();
    p.launcher = services_.launcher;
    p.checkUserRight = [this](int right) { return more_->CheckUserRight(right); };
    // The hook is tested at call time; while it is unset the answer is false.
    p.stopHousekeeping = [this] { return monthView_->StopHousekeeping ? monthView_->StopHousekeeping() : false; };
    p.startHousekeeping = [this] {
        if (monthView_->StartHousekeeping) monthView_->StartHousekeeping();
    };
    p.hideCurrentState = [this] {
        if (TCurrentStateWnd* w = liveWindows_->CurrentState()) w->hide();
    };
    p.suspendMonitoring = [this] { monitorControl_->SuspendMonitoring(); };
    p.resumeMonitoring = [this] { monitorControl_->ResumeMonitoring(); };
    p.refreshUserView = [this] { monthView_->RefreshUserView(); };
    p.renewLeastCostRouting = [this] { RenewLeastCostRouting(); };
    // Routing rests while the backup runs, as during a rebuild.
    p.pauseLeastCostRouting = [this] { entryCommands_->PauseLeastCostRouting(); };
    p.resumeLeastCostRouting = [this] { entryCommands_->ResumeLeastCostRouting(); };
    p.quit = [this] { return exit_ && exit_->EndWithoutQuestion(); };
    // The controllers and the hot key are dereferenced here, so they must exist before this
    // binding runs.
    firstCfgServices_ =
        std::make_unique<ShellFirstCfgServices>(*ctx_, *optionCommands_, *mail_, *tray_, *autoDisconnect_, *hotKey_);
    addOnCommands_ = std::make_unique<AddOnCommands>(*ctx_, std::move(p), *firstCfgServices_);
    // The start page's default ("/welcome.htm" of the homepage) follows the product's homepage.
    env_.Defaults.homePage = addOnCommands_->Addresses().GetHomepageURL();
}

// Needs lcr_ and housekeeping_ in place. References taken earlier from LeastCostRouting() dangle
// afterwards; the dial-up commands fetch the router through a lambda and so reach the new one.
void ShellAssembly::RenewLeastCostRouting() {
    // The router of the new user starts switched off; the housekeeping switches it on when wanted.
    if (lcrTimer_) lcrTimer_->stop();
    auto fresh = std::make_unique<TLCRClass>(*engine_, nullptr);
    // The hook and the sink are taken over while the old router still exists.
    fresh->TimerChanged = std::move(lcr_->TimerChanged);
    fresh->SetSink(lcr_->Sink());
    // Repointed before the assignment below destroys the old router, so the housekeeping never
    // holds a dangling pointer.
    housekeeping_->lcr = fresh.get();
    lcr_ = std::move(fresh);
}

} // namespace kalmora
