#pragma once
// The clock and the sleeper are injected wherever the program reads the time or waits,
// so that tests run with a fixed clock and never sleep.

#include <cstdint>
#include <memory>

namespace kalmora {

struct LocalDateTime {
    int year = 1899, month = 12, day = 30;
    int hour = 0, minute = 0, second = 0, millisecond = 0;
    int dayOfWeek() const; // 1 = Sunday .. 7 = Saturday
    int secondOfDay() const { return hour * 3600 + minute * 60 + second; }
};

// The local date and time of a UTC instant (seconds since 1970), by the rules of the time-zone
// database for that instant, and back (the milliseconds are not counted).
LocalDateTime UtcToLocal(std::int64_t unixSeconds, int millisecond = 0);
std::int64_t LocalToUtc(const LocalDateTime& local);

class IClock {
public:
    virtual ~IClock() = default;
    virtual LocalDateTime now() const = 0;
    // Monotonic milliseconds, for intervals.
    virtual std::int64_t tickMs() const = 0;
    // Milliseconds since the system started, a suspend included: how far the wall clock should
    // have moved since another reading, whoever sets it.
    virtual std::int64_t sinceBootMs() const { return tickMs(); }
};

class ISleeper {
public:
    virtual ~ISleeper() = default;
    virtual void sleepMs(int ms) = 0;
};

class SystemClock final : public IClock {
public:
    LocalDateTime now() const override;
    std::int64_t tickMs() const override;
    std::int64_t sinceBootMs() const override;
};

class SystemSleeper final : public ISleeper {
public:
    void sleepMs(int ms) override;
};

// The process-wide clock and sleeper; tests replace them.
IClock& clock();
ISleeper& sleeper();
void setClock(IClock* c);     // nullptr restores the system clock
void setSleeper(ISleeper* s); // nullptr restores the real sleeper

} // namespace kalmora
