#pragma once
// The small interfaces through which the core (settings/ and engine/) reaches windows,
// the main window and the desktop. The shell provides Qt implementations; tests provide
// fakes in tests/support. Keep each one small; add an interface when a caller needs one.

#include "platform/SystemServices.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kalmora {

// What the user reads when a connection asked to end is still there.
inline constexpr const char* kLinkNotEnded = "Die Verbindung konnte nicht getrennt werden!";

// How a hang-up ended: true when the connection went.
using HangUpOutcome = std::function<void(bool ended)>;

class IConnectionControl {
public:
    virtual ~IConnectionControl() = default;
    virtual bool IsConnected() = 0;
    // Asks to end the connection; false when it cannot be asked. Otherwise `outcome` runs once,
    // when the link has gone or is still there after its time (a dial-up link: later, from the
    // event loop).
    virtual bool HangUp(HangUpOutcome outcome) = 0;
};

// The system's dial-up phonebook: entry names and their phone numbers, position by position
// (an entry without a number stands in the numbers with its name). The lists are read when
// still empty; ReadEntries reads them again.
class IPhonebook {
public:
    virtual ~IPhonebook() = default;
    virtual void ReadEntries() = 0;
    virtual std::vector<std::string> EntryNames() = 0;
    virtual std::vector<std::string> EntryPhoneNumbers() = 0;
    // The name of the entry whose number equals `number`; a target "number - name" is first cut
    // to its number. Empty when there is none.
    virtual std::string EntryNameOfNumber(const std::string& number) = 0;
    // Whether the last read answered with every entry and its number. A phonebook that could
    // not be read (the dial-up service not answering) proves no entry gone.
    virtual bool EntriesComplete() = 0;
    // Which phonebook the last read came from: the dial-up service's name ("NetworkManager",
    // "pppd"); empty when none was read. Only the phonebook an entry was made from proves it gone.
    virtual std::string Source() = 0;
};

// What the main window offers the core.
class IShell {
public:
    virtual ~IShell() = default;
    virtual void BeginBusy() {}
    virtual void EndBusy() {}
    virtual void LoadMonthView(bool /*flag*/) {}
    // Asks the application to end; asynchronous: the caller unwinds.
    virtual void RequestTerminate() {}
    // The same with the exit code the program ends with.
    virtual void RequestTerminateWithCode(int /*exitCode*/) { RequestTerminate(); }
    // Selects a tariff zone through the main window (its force flag acts even while the window
    // is disabled). False when there is no main window to do it; the engine then makes the
    // zone current itself.
    virtual bool SelectTariffZone(std::int32_t /*structure*/, std::int32_t /*zone*/, bool /*force*/) { return false; }
    // Ends and stores a metered connection before the program ends.
    virtual void ConnectionEnded() {}
    // Closes the splash of the start-up; `atOnce` before a message or window that would stand
    // behind it, otherwise it keeps its minimum time.
    virtual void CloseStartWindow(bool /*atOnce*/) {}
    virtual void SuspendMonitoring() {}
    virtual void ResumeMonitoring() {}
    virtual void SetHousekeepingTimer(bool /*on*/) {}
    virtual void SetTrayToolTip(const std::string& /*text*/) {}
    virtual bool IsMetering() const { return false; }
    virtual void HideTaskbarButton() {}
};

} // namespace kalmora

namespace kalmora {

class IEngineDialogs; // the dialogs that the engine opens (declared with the engine)

// The services handed to the engine object and the settings helpers. Any pointer may be null
// in a test that does not need it; the core then behaves as if the window were closed at once.
struct CoreServices {
    IMessages* messages = nullptr;
    IShell* shell = nullptr;
    IProgress* progress = nullptr;
    ISound* sound = nullptr;
    IHelp* help = nullptr;
    IProcessLauncher* launcher = nullptr;
    IConnectionControl* connection = nullptr;
    IPhonebook* phonebook = nullptr;
    IEngineDialogs* dialogs = nullptr;
    class IWarnings* warnings = nullptr; // raises warning events (the budget warning)
};

} // namespace kalmora

namespace kalmora {

struct TTariffChangeData; // settings/WarningModel.h
struct WarningView;       // settings/WarningModel.h

// Raises a warning event 0..12: plays its sound and opens its warning window as its settings say.
class IWarnings {
public:
    virtual ~IWarnings() = default;
    // `extra`: percentage points above the threshold (event 6); `change`: the tariff change
    // (event 12); `value`: seconds of free time left (event 5) or the amount used (event 6).
    virtual void FireWarning(int event, std::int32_t extra, const TTariffChangeData* change, double value) = 0;
};

// What an open warning window asks of the core.
class IWarningActions {
public:
    virtual ~IWarningActions() = default;
    virtual bool CanHangUp() = 0;                // a connection that can be hung up exists
    virtual bool Disconnect() = 0;               // hangs up; true when the window may close
    virtual void BudgetPageClosed(int step) = 0; // 0: "Warnung ausschalten.", else 5, 10, 15 or 20
    virtual void WarningWindowClosed() = 0;
};

// Shows warning windows; each call opens a new modeless window, several may be open at once.
class IWarningPresenter {
public:
    virtual ~IWarningPresenter() = default;
    virtual void ShowWarning(const WarningView& view, IWarningActions& actions) = 0;
};

} // namespace kalmora

