/*
 * Gives the tariff dialogs their way back into the main window. TariffDialogs packs the engine,
 * the message service and a set of callbacks into one context, and each callback forwards to this
 * object or to the main form. A dialog opened with it can therefore open further tariff dialogs,
 * which get a context of their own.
 */
#include "shell/main/TMainMoreDlgs.h"

#include "dialogs/TPhoneProvidersTarifSelectDlg.h"
#include "settings/TTheRegIniFile.h"
#include "settings/SettingsSections.h"
#include "settings/SettingsIO.h"
#include "shell/main/TMain.h"

namespace kalmora {

// The callbacks capture this object and the pointers refer to what it works on, so a context must
// not outlive it.
TariffDialogContext TMainMoreDlgs::TariffDialogs() {
    TariffDialogContext c;
    c.Engine = &ctx_.engine;
    c.Messages = &ctx_.messages;
    c.Launcher = Config.launcher;
    c.Help = Config.help;
    c.HousekeepingRunning = [this] { return main_.HousekeepingRunning(); };
    // What StopHousekeeping returns is dropped here; whether the timer ran has to be asked through
    // HousekeepingRunning beforehand.
    c.SetHousekeeping = [this](bool run) {
        if (run)
            main_.StartHousekeeping();
        else
            main_.StopHousekeeping();
    };
    c.CheckUserRight = [this](int right) { return CheckUserRight(right); };
    c.SelectPhoneProviderTariffs = [this](std::string& structure, std::string& zone, bool structureOnly,
                                          bool changeButton) {
        return SelectPhoneProviderTariffs(structure, zone, structureOnly, changeButton);
    };
    c.SelectTariffStructures = [this] { return SelectTariffStructures(); };
    c.SavePhoneFiles = [this] {
        SaveSettingsPart(ctx_, [this](TTheRegIniFile& reg) { return settings::SavePhoneFiles(ctx_.ini, reg); });
    };
    c.ReloadTariffs = [this](bool announce) { return ReloadTariffs(announce); };
    c.ShowPhoneFileProperties = [this](const TPhoneFileInfo& info) { ShowPhoneFileProperties(info); };
    c.ShowTariffGraph = [this] { ShowTariffGraph(); };
    c.StartTariffEditor = [this] { StartTariffEditor(); };
    return c;
}

bool TMainMoreDlgs::SelectPhoneProviderTariffs(std::string& structureFile, std::string& zone,
                                               bool allowStructureOnly, bool showChangeButton) {
    return kalmora::SelectPhoneProviderTariffs(TariffDialogs(), structureFile, zone, allowStructureOnly,
                                               showChangeButton, &ctx_.main);
}

} // namespace kalmora
