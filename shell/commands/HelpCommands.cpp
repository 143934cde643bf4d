/*
 * Opens two modal windows, one on the command-line switches and one about the program, from the
 * actions the constructor binds. Each handler returns at once while the main window is busy;
 * otherwise it builds its dialog on the stack, applies the configured font and runs it, so the
 * dialog is gone when the handler returns. The about box gets its texts from AboutFacts, which
 * gathers them afresh on each opening.
 */
#include "shell/commands/HelpCommands.h"

#include "components/TSystemInfo.h"
#include "dialogs/FormTools.h"
#include "dialogs/ModalRun.h"
#include "engine/TCalcFileIO.h"
#include "settings/SettingsIO.h"
#include "settings/TIniEntries.h"
#include "shell/windows/AboutDlg.h"
#include "shell/main/Homepage.h"
#include "shell/main/ActionRegistry.h"
#include "shell/main/MainState.h"
#include "shell/main/StartWindows.h"
#include "shell/main/TMain.h"
#include "shell/main/VersionInfo.h"

namespace kalmora {

HelpCommands::HelpCommands(ShellContext& ctx, IHelp* help, IProcessLauncher* launcher, ISound* sound)
    : ctx_(ctx), help_(help), launcher_(launcher), sound_(sound) {
    // Both only while the month panel is not busy.
    auto notBusy = [this] { return !ctx_.main.Busy(); };
    ctx_.actions.bind("Kommandozeilenparameter1", this, &HelpCommands::Kommandozeilenparameter1Click, notBusy);
    ctx_.actions.bind("Info1", this, &HelpCommands::Info1Click, notBusy);
}

void HelpCommands::Kommandozeilenparameter1Click() {
    if (ctx_.main.Busy()) return; // also when reached otherwise than through the command's state
    TCMDLineParamDlg dialog(help_, &ctx_.main);
    ApplyFormFont(&dialog, ctx_.ini);
    ExecModal(dialog);
}

AboutInfo HelpCommands::AboutFacts() const {
    const TCompileInfo compiled;
    AboutInfo info;
    info.version = TVersionInfo().FileVersionNumbers();
    info.compileDate = compiled.CompileDate;
    // The support address, homepage and reseller name come from one lookup based on the program
    // folder, whereas version and compile date have sources of their own.
    const TProductAddresses addresses(ctx_.settingsEnv.ProgramFolder);
    info.supportEMail = addresses.GetSupportEMail();
    info.homepage = addresses.GetHomepageURL();
    info.resellerName = addresses.Reseller().ResellerName;
    return info;
}

void HelpCommands::Info1Click() {
    if (ctx_.main.Busy()) return;
    TAboutDlg dialog(AboutFacts(), std::make_unique<TSystemInfo>(makeLinuxSystemFacts(ctx_.engine.GetDataPath())),
                     launcher_, sound_, ctx_.messages, &ctx_.main);
    // The device information belongs to the line monitor: not while another monitor runs or
    // monitoring is paused.
    const MainState& s = ctx_.state;
    // Decided once, when the box opens. The box reaches the device window through the action name
    // that LineMonitorCommands binds, so the two classes need not know each other; otherwise the
    // callback is left unset.
    if (!s.COMMode && !s.CAPIRASMode && !s.VermittlaMode && s.MonitoringResumed)
        dialog.deviceInformation = [this] { ctx_.actions.trigger("Geraeteinformation1"); };
    ApplyFormFont(&dialog, ctx_.ini);
    ExecModal(dialog);
}

} // namespace kalmora
