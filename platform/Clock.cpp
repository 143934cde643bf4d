/*
 * Converts between UTC seconds and local calendar time, reads the system's clocks and keeps the
 * process-wide clock and sleeper. now() passes one wall-clock reading through UtcToLocal, while
 * tickMs() and sinceBootMs() read clocks meant for intervals. Callers reach the current pair
 * through clock() and sleeper(), and setClock and setSleeper switch what these return.
 */
#include "platform/Clock.h"

#include <chrono>
#include <ctime>
#include <time.h>
#include <thread>

namespace kalmora {

int LocalDateTime::dayOfWeek() const {
    // Zeller-free: days from a known Sunday through the civil-from-days algorithm.
    int y = year, m = month;
    // The year is counted from March, so that a leap day comes last in it. For 1970-01-01, y
    // becomes 1969, era 4, yoe 369, doy 306 and doe 135080, which makes days 0.
    y -= m <= 2;
    const int era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    long days = static_cast<long>(era) * 146097 + static_cast<long>(doe) - 719468; // 1970-01-01 = 0, a Thursday
    // Before 1970 the remainder can be negative, hence the added 7: days = -1 gives 10 % 7 = 3, a
    // Wednesday, returned as 4.
    long w = ((days % 7) + 7 + 4) % 7;                                              // 0 = Sunday
    return static_cast<int>(w) + 1;
}

LocalDateTime UtcToLocal(std::int64_t unixSeconds, int millisecond) {
    const std::time_t t = static_cast<std::time_t>(unixSeconds);
    std::tm tm{};
    localtime_r(&t, &tm);
    LocalDateTime r;
    r.year = tm.tm_year + 1900;
    r.month = tm.tm_mon + 1;
    r.day = tm.tm_mday;
    r.hour = tm.tm_hour;
    r.minute = tm.tm_min;
    r.second = tm.tm_sec;
    r.millisecond = millisecond;
    return r;
}

std::int64_t LocalToUtc(const LocalDateTime& local) {
    std::tm tm{};
    tm.tm_year = local.year - 1900;
    tm.tm_mon = local.month - 1;
    tm.tm_mday = local.day;
    tm.tm_hour = local.hour;
    tm.tm_min = local.minute;
    tm.tm_sec = local.second;
    // Leaves it to mktime to find whether daylight saving applies; 0 would claim standard time
    // even in summer.
    tm.tm_isdst = -1;
    return static_cast<std::int64_t>(std::mktime(&tm));
}

LocalDateTime SystemClock::now() const {
    auto tp = std::chrono::system_clock::now();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(tp.time_since_epoch()).count();
    return UtcToLocal(std::chrono::system_clock::to_time_t(tp), static_cast<int>(ms % 1000));
}

std::int64_t SystemClock::tickMs() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::int64_t SystemClock::sinceBootMs() const {
    timespec ts{};
    if (clock_gettime(CLOCK_BOOTTIME, &ts) != 0) return tickMs();
    return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

void SystemSleeper::sleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

namespace {
SystemClock gSystemClock;
SystemSleeper gSystemSleeper;
IClock* gClock = &gSystemClock;
ISleeper* gSleeper = &gSystemSleeper;
} // namespace

IClock& clock() { return *gClock; }
ISleeper& sleeper() { return *gSleeper; }
// Only the pointer is kept: the caller still owns the object and must keep it alive while it is
// set.
void setClock(IClock* c) { gClock = c ? c : &gSystemClock; }
void setSleeper(ISleeper* s) { gSleeper = s ? s : &gSystemSleeper; }

} // namespace kalmora
