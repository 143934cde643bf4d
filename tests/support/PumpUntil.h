#pragma once
// Waiting in a test for an event of the program's own event loop (QtCore only).

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>

#include <functional>

namespace kalmora::test {

// Delivers events (never sleeps) until `done` or `ms` passed; false on the timeout.
inline bool pumpUntil(const std::function<bool()>& done, int ms = 5000) {
    QDeadlineTimer deadline(ms);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    }
    return true;
}

} // namespace kalmora::test
