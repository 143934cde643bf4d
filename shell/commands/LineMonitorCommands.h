#pragma once
// The telephone line monitor's two commands of the main window: "TAPI-Konfiguration..." (the
// device choice) and "TAPI-Geräteinformation...".

#include <QObject>

#include "shell/main/ShellContext.h"

namespace kalmora {

class MonitorSwitch;
class TTAPIClass;

class LineMonitorCommands : public QObject {
    Q_OBJECT
public:
    // `save` stores the section DEVICE.
    LineMonitorCommands(ShellContext& ctx, TTAPIClass& tapi, MonitorSwitch& monitors, std::function<void()> save);
    void GeraeteKonfiguration1Click();
    void Geraeteinformation1Click();

private:
    ShellContext& ctx_;
    TTAPIClass& tapi_;
    MonitorSwitch& monitors_;
    std::function<void()> save_;
};

} // namespace kalmora
