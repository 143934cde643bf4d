#pragma once
// Monitor selection and control of the main window: which monitor starts (from the command
// line, the start values and what this machine offers), starting it, and the monitoring menu.

#include <QObject>

#include <functional>

#include "settings/CommandLine.h"
#include "shell/MonitorChoice.h"
#include "shell/ShellContext.h"

namespace kalmora {

class Monitors : public QObject {
    Q_OBJECT
public:
    explicit Monitors(ShellContext& ctx);

    // What the choice sees of this machine and the settings.
    MonitorChoiceInput GatherInput(const TCommandLineOptions& cmd);
    // Chooses the monitor, shows the choice's messages and sets the menu; false when no
    // monitoring can be set up (the program ends).
    bool Choose(const TCommandLineOptions& cmd);
    // Starts the chosen monitor and shows its caption.
    void StartChosen();
    // Stops every monitor and checks "Keine Überwachung".
    void SwitchOff();

    // Opens the telephone line through its mode items (unset: opens it directly).
    std::function<void()> tapiModeClick;

private:
    ShellContext& ctx_;
};

} // namespace kalmora
