#include "shell/assembly/SystemEvents.h"

#include <QApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QSessionManager>
#include <QTimer>

#include <chrono>
#include <utility>

#include "platform/qt/LogindEvents.h"
#include "platform/qt/TermSignal.h"
#include "shell/assembly/ExternalRequests.h"
#include "shell/commands/ExitSequence.h"
#include "shell/main/MainState.h"
#include "shell/road/MonitorControl.h"
#include "shell/main/TMain.h"

namespace kalmora {

SystemEvents::SystemEvents(ShellContext& ctx, MonitorSwitch& monitors, ExitSequence& exit,
                           IMainWindowRestore& restore)
    : ctx_(ctx), monitors_(monitors), exit_(exit), restore_(restore) {
    later = [this](int ms, std::function<void()> step) { QTimer::singleShot(ms, this, std::move(step)); };
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        connect(app, &QGuiApplication::commitDataRequest, this, [this](QSessionManager& manager) {
            if (!QueryEndSession()) manager.cancel();
        });
    }
}

SystemEvents::~SystemEvents() {
    stop();
    ReleaseAtEnd();
}

void SystemEvents::watch(LogindEvents* logind, TermSignal* term) {
    logind_ = logind;
    if (logind_) {
        connect(logind_, &LogindEvents::prepareForSleep, this, [this](bool start) {
            if (start) {
                Sleep();
            } else {
                PowerResume();
                MeteringChanged(ctx_.state.Metering); // the lock again for the connection
            }
        });
        connect(logind_, &LogindEvents::prepareForShutdown, this, [this](bool start) {
            if (start)
                Shutdown();
            else
                MeteringChanged(ctx_.state.Metering); // the shutdown was cancelled
        });
        // Every wait of the end fits in the delay logind grants a shutdown.
        connect(logind_, &LogindEvents::shutdownDelayKnown, this,
                [this](qint64 ms) { exit_.SetShutdownDelay(std::chrono::milliseconds(ms)); });
        logind_->watch();
        MeteringChanged(ctx_.state.Metering);
    }
    if (term) connect(term, &TermSignal::terminateRequested, this, &SystemEvents::Terminate);
}

void SystemEvents::stop() {
    if (!logind_) return;
    disconnect(logind_, nullptr, this, nullptr);
    // Kept for the connections not yet on disk: they are stored once what they wait for has
    // returned, by the end of the program at the latest.
    if (!connectionsUnstored || !connectionsUnstored()) logind_->releaseDelayLock();
}

void SystemEvents::ReleaseAtEnd() {
    if (logind_) logind_->releaseDelayLock();
    logind_ = nullptr;
}

void SystemEvents::HotKey() {
    TMain& w = ctx_.main;
    if (w.isMinimized() || !w.isVisible()) restore_.RestoreFromTray();
}

void SystemEvents::PowerResume() {
    monitors_.SuspendMonitoring();
    if (later)
        later(kResumeDelayMs, [this] { monitors_.ResumeMonitoring(); });
    else
        monitors_.ResumeMonitoring();
}

bool SystemEvents::endDuringStartUp() {
    // Once the main window is made the end comes at once, whatever the start-up's last steps
    // ask meanwhile (a connection of the crash-recovery file offered, the currency question):
    // their windows close with the program, and an offered connection stays for the next start.
    if (!ctx_.state.StartingUp) return false;
    // Nothing is metered or changed yet: the start-up stops at its next step and saves nothing.
    ctx_.state.EndRequested = true;
    // done(): the log-on window and the first user's window refuse a plain reject (Escape).
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* dialog = qobject_cast<QDialog*>(w); dialog && dialog->isVisible() && dialog->isModal())
            dialog->done(QDialog::Rejected);
    return true;
}

void SystemEvents::SecondStart() {
    if (RestoreRequestAllowed(ctx_)) restore_.RestoreFromTray();
}

void SystemEvents::Shutdown() {
    if (endDuringStartUp()) return;
    // The shutdown cannot be refused, whatever is open: every connection is stored without
    // asking, then the delay lock goes and logind goes on. A connection whose end waits for an
    // operation (a window of a command is open) keeps the lock until it is stored: the end of
    // the program leaves every nested loop, and the operation returns at once.
    exit_.EndUnattended();
    MeteringChanged(ctx_.state.Metering);
}

void SystemEvents::Sleep() {
    // The connection goes on after the wake-up (PowerResume): the sleep waits for nothing.
    if (logind_) logind_->releaseDelayLock();
}

void SystemEvents::Terminate() {
    if (endDuringStartUp()) return;
    exit_.EndUnattended();
}

bool SystemEvents::QueryEndSession() {
    ctx_.state.SessionEnding = true;
    const bool ended = exit_.Close();
    if (!ended) ctx_.state.SessionEnding = false;
    return ended;
}

void SystemEvents::MeteringChanged(bool metering) {
    if (!logind_) return;
    if (metering || (connectionsUnstored && connectionsUnstored()))
        logind_->takeDelayLock();
    else
        logind_->releaseDelayLock();
}

} // namespace kalmora
