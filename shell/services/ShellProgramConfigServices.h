#pragma once
// The program's services for "Programmkonfiguration" and its extended settings: the autostart
// entry (shell/Autostart), the monitors' sources (the CAPI/RAS hub, the serial lines), the
// CAPI/RAS switches "Erweitert" and the port dialog of the serial-port monitor, the tariff
// structures and their zones, the holiday list, the global hot keys, the export and import of an
// INI file and the data-folder chooser. The assembly makes it once (ShellAssembly_Options.cpp)
// and hands it to the configuration command.

#include <functional>
#include <memory>

#include "dialogs/TProgCfgDlg.h"

namespace kalmora {

class TMainMoreDlgs;
struct ShellContext;

class ShellProgramConfigServices final : public IProgramConfigServices {
public:
    // `desktopKey` makes a new global key of the desktop (the hot-key test's); empty: the
    // desktop's own (an X11 key grab, none on Wayland).
    ShellProgramConfigServices(ShellContext& ctx, TMainMoreDlgs& more, ISound& sound, IGlobalHotKey& mainHotKey,
                               std::function<std::unique_ptr<IGlobalHotKey>()> desktopKey);

    IMessages& Messages() override;
    bool EditPorts(TEXTENDEDCFG& block, QWidget* owner) override;
    QString BrowseDataFolder(QWidget* owner) override;
    ISound& Sound() override;
    bool IsAutoStartEnabled() override;
    void SetAutoStart(bool on) override;
    bool AnyCapiRasSource() override;
    std::vector<int> ComPorts() override;
    bool EditAdvancedMonitoring(TIniEntries& copy, QWidget* owner) override;
    std::string CurrentStructure() override;
    std::vector<std::string> ZoneNames(const std::string& structure) override;
    bool SelectTariffs(std::string& structure, std::string& zone, QWidget* owner) override;
    void ShowHolidays(QWidget* owner) override;
    IGlobalHotKey& MainHotKey() override;
    std::unique_ptr<IGlobalHotKey> MakeTestHotKey() override;
    bool ExportSettings(const std::string& file) override;
    bool ImportSettings(const std::string& file) override;

private:
    ShellContext& ctx_;
    TMainMoreDlgs& more_;
    ISound& sound_;
    IGlobalHotKey& mainHotKey_;
    std::function<std::unique_ptr<IGlobalHotKey>()> desktopKey_;
};

} // namespace kalmora
