#pragma once
// Monitor selection and control of the main window: which monitor starts (from the command
// line, the start values and what this machine offers), starting it, and the monitoring menu.

#include <QObject>

#include "settings/CommandLine.h"
#include "shell/road/MonitorChoice.h"
#include "shell/main/ShellContext.h"

namespace kalmora {

// What starting the chosen monitor asks of the running monitor control: the same steps as the
// monitoring menu's switches take.
class IMonitorModes {
public:
    virtual ~IMonitorModes() = default;
    // The telephone line through its mode items.
    virtual void OpenTapiLine() = 0;
    virtual void StartCOMMonitoring() = 0;
    virtual void StartCAPIRASMonitoring() = 0;
    virtual void StartICSMonitoring() = 0;
};

class Monitors : public QObject {
    Q_OBJECT
public:
    explicit Monitors(ShellContext& ctx);

    // What the choice sees of this machine and the settings.
    MonitorChoiceInput GatherInput(const TCommandLineOptions& cmd);
    // Chooses the monitor, shows the choice's messages and sets the menu; false when no
    // monitoring can be set up (the program ends).
    bool Choose(const TCommandLineOptions& cmd);
    // Starts the chosen monitor as the monitoring menu starts it and shows its caption.
    void StartChosen(IMonitorModes& modes);
    // Stops every monitor and checks "Keine Überwachung".
    void SwitchOff();

private:
    ShellContext& ctx_;
};

} // namespace kalmora
