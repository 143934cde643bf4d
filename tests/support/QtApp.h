#pragma once
// One QApplication for a whole Qt test executable (the tests run under the offscreen platform).

#include <QApplication>
#include <QDeadlineTimer>
#include <QTimer>

#include <functional>

#include "support/PumpUntil.h"

namespace kalmora::test {

// Makes the application object; a test executable that needs the program's own application
// class (its event delivery) sets this before the first qtApp().
inline std::function<QApplication*(int& argc, char** argv)>& qtAppFactory() {
    static std::function<QApplication*(int&, char**)> factory;
    return factory;
}

inline QApplication& qtApp() {
    static int argc = 1;
    static char name[] = "kalmora-tests";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        if (auto& factory = qtAppFactory()) return factory(argc, argv);
        return new QApplication(argc, argv);
    }();
    return *app;
}

// Runs `step` once the event loop of a modal window that is about to open is running.
inline void whenModalShown(std::function<void()> step) { QTimer::singleShot(0, std::move(step)); }

} // namespace kalmora::test
