/*
 * Binds two help actions that are always available and opens a dialog for each. The dialogs live
 * on the stack, get the form font from the settings before they are shown, and run modally over
 * the main window, so each handler returns only after its dialog has ended.
 */
#include "shell/HelpCommands.h"

#include "components/TSystemInfo.h"
#include "dialogs/FormTools.h"
#include "dialogs/ModalRun.h"
#include "engine/TCalcFileIO.h"
#include "settings/SettingsIO.h"
#include "settings/TIniEntries.h"
#include "shell/AboutDlg.h"
#include "shell/Homepage.h"
#include "shell/ActionRegistry.h"
#include "shell/StartWindows.h"
#include "shell/TMain.h"
#include "shell/VersionInfo.h"

namespace kalmora {

HelpCommands::HelpCommands(ShellContext& ctx, IHelp* help, IProcessLauncher* launcher, ISound* sound)
    : ctx_(ctx), help_(help), launcher_(launcher), sound_(sound) {
    ctx_.actions.bind("Kommandozeilenparameter1", this, &HelpCommands::Kommandozeilenparameter1Click);
    ctx_.actions.bind("Info1", this, &HelpCommands::Info1Click);
}

void HelpCommands::Kommandozeilenparameter1Click() {
    TCMDLineParamDlg dialog(help_, &ctx_.main);
    ApplyFormFont(&dialog, ctx_.ini);
    ExecModal(dialog);
}

// Gathers the facts afresh for each opening of the dialog. The addresses and the reseller name are
// looked up through the program folder, the version and compile date are not.
AboutInfo HelpCommands::AboutFacts() const {
    const TCompileInfo compiled;
    AboutInfo info;
    info.version = TVersionInfo().FileVersionNumbers();
    info.compileDate = compiled.CompileDate;
    const TProductAddresses addresses(ctx_.settingsEnv.ProgramFolder);
    info.supportEMail = addresses.GetSupportEMail();
    info.homepage = addresses.GetHomepageURL();
    info.resellerName = addresses.Reseller().ResellerName;
    return info;
}

void HelpCommands::Info1Click() {
    // The system information is built for the engine's data path and handed over to the dialog as
    // its owner; the launcher and sound stay plain pointers.
    TAboutDlg dialog(AboutFacts(), std::make_unique<TSystemInfo>(makeLinuxSystemFacts(ctx_.engine.GetDataPath())),
                     launcher_, sound_, &ctx_.main);
    ApplyFormFont(&dialog, ctx_.ini);
    ExecModal(dialog);
}

} // namespace kalmora
