#pragma once
// What the tariff windows (graph, structure selection, zone tree, zone information, holiday list,
// file properties) get from their opener: the engine, the message box, the main
// window's housekeeping timer and the main window's operations they call back.

#include <functional>
#include <string>

#include "settings/Services.h"

namespace kalmora {

class TCalcFileIO;
struct TPhoneFileInfo;

struct TariffDialogContext {
    TCalcFileIO* Engine = nullptr;
    IMessages* Messages = nullptr;          // null: the program's message box
    IProcessLauncher* Launcher = nullptr;   // opens the links of a tariff file; null: links stay text
    IHelp* Help = nullptr;                  // null: no help
    // The main window's housekeeping timer: whether it runs, and stop/start it.
    std::function<bool()> HousekeepingRunning;
    std::function<void(bool run)> SetHousekeeping;
    // The rights check of the main window: true when granted (on refusal it told the user).
    std::function<bool(int right)> CheckUserRight;
    // The zone tree: structure file and zone in and out; true on OK.
    std::function<bool(std::string& structure, std::string& zone, bool allowStructureOnly, bool showChangeButton)>
        SelectPhoneProviderTariffs;
    // The structure selection; true when the chosen list changed.
    std::function<bool()> SelectTariffStructures;
    // Writes the chosen tariff files to the settings store.
    std::function<void()> SavePhoneFiles;
    // Loads the chosen tariff structures again; true on success.
    std::function<bool(bool showSuccess)> ReloadTariffs;
    std::function<void(const TPhoneFileInfo& info)> ShowPhoneFileProperties;
    // The tariff graph of the current structure and zone, and the tariff editor.
    std::function<void()> ShowTariffGraph;
    std::function<void()> StartTariffEditor;
};

// Stops the housekeeping timer for its lifetime and restores its former state afterwards.
class TariffHousekeepingPause {
public:
    explicit TariffHousekeepingPause(const TariffDialogContext& ctx) : ctx_(ctx) {
        wasRunning_ = ctx_.HousekeepingRunning && ctx_.HousekeepingRunning();
        if (wasRunning_ && ctx_.SetHousekeeping) ctx_.SetHousekeeping(false);
    }
    ~TariffHousekeepingPause() {
        if (wasRunning_ && ctx_.SetHousekeeping) ctx_.SetHousekeeping(true);
    }
    TariffHousekeepingPause(const TariffHousekeepingPause&) = delete;
    TariffHousekeepingPause& operator=(const TariffHousekeepingPause&) = delete;

private:
    const TariffDialogContext& ctx_;
    bool wasRunning_ = false;
};

} // namespace kalmora
