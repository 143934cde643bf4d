#pragma once
// Ending the machine through systemd-logind (org.freedesktop.login1.Manager on the system
// bus): CanPowerOff / CanReboot must answer "yes", then PowerOff / Reboot are called with the
// interactive flag (polkit may ask the user). Anything else is refused with a German reason.
//
// Nothing waits for logind: the question is sent, its answer arrives as an event and sends the
// request, whose answer arrives the same way. A logind silent past the deadline is refused with
// "antwortet nicht". One request at a time: another one while it runs is refused. When this
// object goes (the program ends) while the question is still unanswered, the request is sent
// at once, so that a power-off asked for still happens: logind and polkit decide on it. A
// request under way then is waited for until it has left the process (at most kLeaveDeadlineMs).

#include <QObject>
#include <QString>

#include <string>

#include "platform/SystemServices.h"
#include "platform/qt/SystemBus.h"

namespace kalmora {

class LogindPower : public ISystemPower {
public:
    static constexpr int kQueryDeadlineMs = 5000;
    // PowerOff and Reboot return once polkit has decided, which may wait for the user.
    static constexpr int kRequestDeadlineMs = 120000;
    // How long the end waits for a request to leave.
    static constexpr int kLeaveDeadlineMs = 1000;

    // `busAddress` empty: the system bus; otherwise the bus at that address (tests).
    explicit LogindPower(QString busAddress = {});
    ~LogindPower() override;

    // PowerOff and Reboot; LogOff is not offered. `force` changes nothing: logind closes the
    // programs of the session itself.
    void endSession(Action action, bool force, Answer answered) override;
    // A request runs: its question or the request itself waits for logind.
    bool Pending() const { return pending_; }

    // How long the question may stay unanswered (tests shorten it).
    int QueryDeadlineMs = kQueryDeadlineMs;

private:
    void answer(bool accepted, const QString& refusal);
    void sendRequest();

    SystemBus bus_;
    bool pending_ = false;
    bool asking_ = false; // the question is out, the request not yet
    bool reboot_ = false;
    Answer answered_;
    // Parent of the watchers: nothing is answered after this object went.
    QObject watchers_;
};

} // namespace kalmora
