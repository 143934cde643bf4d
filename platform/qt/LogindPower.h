#pragma once
// Ending the machine through systemd-logind (org.freedesktop.login1.Manager on the system
// bus): CanPowerOff / CanReboot must answer "yes", then PowerOff / Reboot are called with the
// interactive flag (polkit may ask the user). Anything else is refused with a German reason.

#include <QString>

#include <string>

#include "platform/SystemServices.h"

namespace kalmora {

class LogindPower : public ISystemPower {
public:
    // `busAddress` empty: the system bus; otherwise the bus at that address (tests).
    explicit LogindPower(QString busAddress = {});
    ~LogindPower() override;

    // PowerOff and Reboot; LogOff is not offered. `force` changes nothing: logind closes the
    // programs of the session itself. False with LastRefusal() set when it was refused.
    bool endSession(Action action, bool force) override;
    // Why the last request was refused (German); empty after an accepted one.
    std::string LastRefusal() const override { return refusal_; }

private:
    bool refuse(const QString& text);
    QString busAddress_;
    QString connectionName_;
    std::string refusal_;
};

} // namespace kalmora
