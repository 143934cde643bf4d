#pragma once
// Setting the system clock. The program never sets it itself: it asks systemd-timedated on the
// system bus (org.freedesktop.timedate1.SetTime with an absolute UTC instant, not interactive).
// A refusal comes back with a German reason: not authorised, automatic time synchronisation
// on, or no service. Before setting, the check asks whether the system keeps the clock itself
// (automatic synchronisation on and synchronised): then there is nothing to set.

#include <QDBusConnection>
#include <QString>

#include <cstdint>
#include <string>

namespace kalmora {

// What the clock service says of the system's own time synchronisation.
struct ClockSynchronisation {
    bool Automatic = false;    // automatic synchronisation (NTP) is switched on
    bool Synchronised = false; // and the clock is synchronised
};

class ISystemClock {
public:
    virtual ~ISystemClock() = default;
    // The system's own synchronisation; both false when the service cannot be asked.
    virtual ClockSynchronisation Synchronisation() = 0;
    // Sets the clock to `unixMicroseconds` (UTC, microseconds since 1970) in one call. False with
    // `reason` set when it was refused.
    virtual bool SetTime(std::int64_t unixMicroseconds, std::string& reason) = 0;
};

class TimedatedClock final : public ISystemClock {
public:
    // `busAddress` empty: the system bus; otherwise the bus at that address (tests).
    explicit TimedatedClock(QString busAddress = {});
    ~TimedatedClock() override;

    ClockSynchronisation Synchronisation() override;
    bool SetTime(std::int64_t unixMicroseconds, std::string& reason) override;

private:
    QDBusConnection bus() const;

    QString busAddress_;
    QString connectionName_;
};

} // namespace kalmora
