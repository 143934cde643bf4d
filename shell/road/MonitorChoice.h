#pragma once
// Which monitor the program starts with: the command-line switches against the start values
// of the settings, what is available on this machine, and the fall-backs between them.

#include <string>
#include <vector>

namespace kalmora {

enum class MonitorMode { None, Tapi, CapiRas, Remote, Serial };

struct MonitorChoiceInput {
    // Command-line switches.
    bool switchTapi = false, switchSerial = false, switchCapiRas = false;
    int switchPort = 1;
    // Start values (section "StartUp").
    bool TAPISTART = false, CAPIRASSTART = false, VermittlaStart = false, NoMonitoring = false;
    int comPort = 0; // "COM-PORT", 0 counts as 1
    // The machine.
    bool isNT = true;               // the serial-port switch is refused on this profile
    bool capiRasAvailable = false;  // the hub has a source
    bool tapiUsable = false;        // telephony usable with line devices
    std::vector<int> presentPorts;  // serial ports present
};

struct MonitorChoiceMessage {
    std::string text, caption;
};

struct MonitorChoice {
    MonitorMode mode = MonitorMode::None;
    int port = 0;                   // for Serial
    // Telephony was to be used but has no line device: the caller tells the user (the no-device
    // window, TAPISTART deleted) and goes on with the mode chosen instead.
    bool tapiMissing = false;
    std::vector<MonitorChoiceMessage> messages; // in order, kind "Fehler"
    // Menu states.
    bool serialActionEnabled = true;
    bool capiRasActionEnabled = false;
    bool tapiSubmenuEnabled = true;
    // Start values changed by the fall-back (CAPIRASSTART off, TAPISTART on).
    bool CAPIRASSTART = false, TAPISTART = false;
};

MonitorChoice ChooseMonitor(const MonitorChoiceInput& in);

// The texts of the choice.
extern const char* const kSerialSwitchOnNT;
extern const char* const kCapiRasUnavailable;

} // namespace kalmora
