#pragma once
// Setting the system clock. The program never sets it itself: it asks systemd-timedated on the
// system bus (org.freedesktop.timedate1.SetTime with an absolute UTC instant, not interactive).
// A refusal comes back with a German reason: not authorised, automatic time synchronisation
// on, or no service.

#include <QString>

#include <cstdint>
#include <string>

namespace kalmora {

class ISystemClock {
public:
    virtual ~ISystemClock() = default;
    // Sets the clock to `unixMicroseconds` (UTC, microseconds since 1970) in one call. False with
    // `reason` set when it was refused.
    virtual bool SetTime(std::int64_t unixMicroseconds, std::string& reason) = 0;
};

class TimedatedClock final : public ISystemClock {
public:
    // `busAddress` empty: the system bus; otherwise the bus at that address (tests).
    explicit TimedatedClock(QString busAddress = {});
    ~TimedatedClock() override;

    bool SetTime(std::int64_t unixMicroseconds, std::string& reason) override;

private:
    QString busAddress_;
    QString connectionName_;
};

} // namespace kalmora
