#pragma once
// Setting the system clock. The program never sets it itself: it asks systemd-timedated on the
// system bus (org.freedesktop.timedate1.SetTime relative to the time it reads, not interactive).
// A refusal comes back with a German reason: not authorised, automatic time synchronisation
// on, or no service. Before setting, the check asks whether the system keeps the clock itself
// (automatic synchronisation on and synchronised): then there is nothing to set.
//
// Nothing here waits for the service: each question is sent and its answer comes later, as an
// event on the caller's thread; a service that stays silent past the deadline is answered with a
// German "antwortet nicht".

#include <QDBusConnection>
#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <string>

#include "platform/qt/SystemBus.h"

namespace kalmora {

// What the clock service says of the system's own time synchronisation.
struct ClockSynchronisation {
    bool Automatic = false;    // automatic synchronisation (NTP) is switched on
    bool Synchronised = false; // and the clock is synchronised
    // Not empty: the service stayed silent past its deadline (German); both flags are false.
    std::string Silence{};
};

class ISystemClock {
public:
    virtual ~ISystemClock() = default;
    using SynchronisationAnswer = std::function<void(const ClockSynchronisation&)>;
    using SetAnswer = std::function<void(bool set, const std::string& reason)>;
    // Asks for the system's own synchronisation; `answered` gets it later, both flags false when
    // the service cannot be asked.
    virtual void AskSynchronisation(SynchronisationAnswer answered) = 0;
    // Asks to move the clock by `microseconds` in one call, relative to the time the service reads
    // when it sets the clock (so the call's own delay is not lost); `answered` gets true, or false
    // with the German reason of the refusal.
    virtual void SetTime(std::int64_t microseconds, SetAnswer answered) = 0;
};

class TimedatedClock final : public ISystemClock {
public:
    static constexpr int kDeadlineMs = 10000;

    // `busAddress` empty: the system bus; otherwise the bus at that address (tests).
    explicit TimedatedClock(QString busAddress = {});
    ~TimedatedClock() override;

    void AskSynchronisation(SynchronisationAnswer answered) override;
    void SetTime(std::int64_t microseconds, SetAnswer answered) override;

    // How long each question may stay unanswered (tests shorten it).
    int DeadlineMs = kDeadlineMs;

private:
    QDBusConnection bus() const;

    SystemBus bus_;
    // Parent of the pending questions' watchers: an answer after this object went is dropped.
    QObject pending_;
};

} // namespace kalmora
