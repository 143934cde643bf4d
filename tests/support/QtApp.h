#pragma once
// One QApplication for a whole Qt test executable (the tests run under the offscreen platform).

#include <QApplication>
#include <QTimer>

#include <functional>

namespace kalmora::test {

inline QApplication& qtApp() {
    static int argc = 1;
    static char name[] = "kalmora-tests";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        return new QApplication(argc, argv);
    }();
    return *app;
}

// Runs `step` once the event loop of a modal window that is about to open is running.
inline void whenModalShown(std::function<void()> step) { QTimer::singleShot(0, std::move(step)); }

} // namespace kalmora::test
