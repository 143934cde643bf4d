/*
 * Connects the program-configuration dialog with the settings, the monitors, the tariff dialogs
 * and the desktop. Several methods only forward to free functions of the same name, while port
 * editing, port detection and the hot-key test have logic of their own. The settings, the monitors
 * and the main hot key are shared with the rest of the program by reference, so they must outlive
 * this object.
 */
#include "shell/services/ShellProgramConfigServices.h"

#include <array>

#include "dialogs/DataFolderDialog.h"
#include "dialogs/TPhoneProvidersTarifSelectDlg.h"
#include "dialogs/TariffFileDialogs.h"
#include "engine/TCalcFileIO.h"
#include "monitoring/ui/SerialPortDlgs.h"
#include "monitoring/ui/TAVMProbSolDlg.h"
#include "platform/qt/GlobalHotKey.h"
#include "settings/SettingsIO.h"
#include "settings/TIniEntries.h"
#include "settings/TTheIniFile.h"
#include "shell/services/Autostart.h"
#include "shell/main/ShellContext.h"
#include "shell/main/TMainMoreDlgs.h"

namespace kalmora {

ShellProgramConfigServices::ShellProgramConfigServices(ShellContext& ctx, TMainMoreDlgs& more, ISound& sound,
                                                       IGlobalHotKey& mainHotKey,
                                                       std::function<std::unique_ptr<IGlobalHotKey>()> desktopKey)
    : ctx_(ctx), more_(more), sound_(sound), mainHotKey_(mainHotKey), desktopKey_(std::move(desktopKey)) {}

IMessages& ShellProgramConfigServices::Messages() { return ctx_.messages; }

bool ShellProgramConfigServices::EditPorts(TEXTENDEDCFG& block, QWidget* owner) {
    // The dialog edits copies, and the block is written only after it is confirmed; a cancel
    // leaves all five values as they were. The order of the array ties each field to its port: a
    // change in bases[1] goes back to COM2BaseAddress.
    std::array<std::uint16_t, 4> bases{block.COM1BaseAddress, block.COM2BaseAddress, block.COM3BaseAddress,
                                       block.COM4BaseAddress};
    bool noComCheck = block.NoComCheck;
    if (!RunPortsCfgDlg(owner, &ctx_.messages, bases, noComCheck, ctx_.ini.OFFICE97FONT)) return false;
    block.COM1BaseAddress = bases[0];
    block.COM2BaseAddress = bases[1];
    block.COM3BaseAddress = bases[2];
    block.COM4BaseAddress = bases[3];
    block.NoComCheck = noComCheck;
    return true;
}

QString ShellProgramConfigServices::BrowseDataFolder(QWidget* owner) { return BrowseForDataFolder(owner); }

ISound& ShellProgramConfigServices::Sound() { return sound_; }

// The namespace qualifier is needed: without it the name would find this method, which would call
// itself without end.
bool ShellProgramConfigServices::IsAutoStartEnabled() { return kalmora::IsAutoStartEnabled(); }

void ShellProgramConfigServices::SetAutoStart(bool on) { kalmora::SetAutoStart(on, &ctx_.messages); }

bool ShellProgramConfigServices::AnyCapiRasSource() {
    // No hub means no source, the same answer as a hub that finds none.
    return ctx_.monitors.hub && ctx_.monitors.hub->AnySourceAvailable();
}

std::vector<int> ShellProgramConfigServices::ComPorts() {
    // The ports as the monitor choice at start-up finds them ("NoComCheck": each device that is there).
    std::vector<int> ports;
    // Without a serial monitor the list stays empty. Otherwise it holds port numbers in rising
    // order, not positions: with COM1 and COM3 present it is {1, 3}. NoComCheck comes from the
    // program's settings, so a value edited in a separate block has no effect here until it is
    // stored there.
    if (ISerialPortMonitor* serial = ctx_.monitors.serial)
        for (int port = 1; port <= 4; ++port)
            if (serial->PortPresent(port, ctx_.ini.ExtendedCfg.NoComCheck)) ports.push_back(port);
    return ports;
}

bool ShellProgramConfigServices::EditAdvancedMonitoring(TIniEntries& copy, QWidget* owner) {
    return kalmora::EditAdvancedMonitoring(copy, owner);
}

std::string ShellProgramConfigServices::CurrentStructure() { return ctx_.engine.CurrentFileName; }

std::vector<std::string> ShellProgramConfigServices::ZoneNames(const std::string& structure) {
    std::vector<std::string> names;
    ctx_.engine.GetZoneNames(structure, names);
    return names;
}

bool ShellProgramConfigServices::SelectTariffs(std::string& structure, std::string& zone, QWidget* owner) {
    // A structure alone may be chosen, and the structures may be changed from there.
    return SelectPhoneProviderTariffs(more_.TariffDialogs(), structure, zone, true, true, owner);
}

void ShellProgramConfigServices::ShowHolidays(QWidget* owner) { kalmora::ShowHolidays(more_.TariffDialogs(), owner); }

IGlobalHotKey& ShellProgramConfigServices::MainHotKey() { return mainHotKey_; }

std::unique_ptr<IGlobalHotKey> ShellProgramConfigServices::MakeTestHotKey() {
    // Each call hands a new key to the caller, who owns it, so a test does not touch the main hot
    // key. The check is needed because calling an empty std::function throws.
    return desktopKey_ ? desktopKey_() : MakeGlobalHotKey();
}

bool ShellProgramConfigServices::ExportSettings(const std::string& file) {
    TTheIniFile store(&ctx_.messages);
    return settings::ExportSettingsToIni(ctx_.ini, store, file, ctx_.settingsEnv);
}

bool ShellProgramConfigServices::ImportSettings(const std::string& file) {
    TTheIniFile store(&ctx_.messages);
    // The values go straight into the program's settings, not into a dialog's copy. Any result
    // other than Imported is reported as false, so the caller cannot tell the reasons apart.
    return settings::ImportSettingsFromIni(ctx_.ini, store, file, ctx_.settingsEnv) == settings::ImportResult::Imported;
}

} // namespace kalmora
