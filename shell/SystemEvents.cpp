/*
 * Turns events from the desktop session, logind, the termination signal and the hot key into calls
 * on the monitors and the exit sequence. While a connection is metered, logind's delay lock is
 * held, which leaves time to store the connection before a shutdown goes on. watch() connects the
 * sources, and stop() or the destructor releases the lock again.
 */
#include "shell/SystemEvents.h"

#include <QGuiApplication>
#include <QSessionManager>
#include <QTimer>

#include "platform/qt/LogindEvents.h"
#include "platform/qt/TermSignal.h"
#include "shell/ExitSequence.h"
#include "shell/MainState.h"
#include "shell/MonitorControl.h"
#include "shell/TMain.h"

namespace kalmora {

SystemEvents::SystemEvents(ShellContext& ctx, MonitorSwitch& monitors, ExitSequence& exit)
    : ctx_(ctx), monitors_(monitors), exit_(exit) {
    // A replaceable member, so the delay can be driven without a real timer. With this as context,
    // Qt drops a pending step when the object is destroyed.
    later = [this](int ms, std::function<void()> step) { QTimer::singleShot(ms, this, std::move(step)); };
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        connect(app, &QGuiApplication::commitDataRequest, this, [this](QSessionManager& manager) {
            // A refused close cancels the session's end.
            if (!QueryEndSession()) manager.cancel();
        });
    }
}

SystemEvents::~SystemEvents() { stop(); }

void SystemEvents::watch(LogindEvents* logind, TermSignal* term) {
    logind_ = logind;
    if (logind_) {
        connect(logind_, &LogindEvents::prepareForSleep, this, [this](bool start) {
            if (!start) PowerResume();
        });
        connect(logind_, &LogindEvents::prepareForShutdown, this, [this](bool start) {
            if (start)
                Shutdown();
            else
                MeteringChanged(ctx_.state.Metering); // the shutdown was cancelled
        });
        logind_->watch();
        // Metering may already be running when watching starts, so the lock is brought into line
        // at once.
        MeteringChanged(ctx_.state.Metering);
    }
    if (term) connect(term, &TermSignal::terminateRequested, this, &SystemEvents::Terminate);
}

void SystemEvents::stop() {
    if (logind_) {
        // Disconnected first, so no late logind signal arrives after the lock is gone.
        disconnect(logind_, nullptr, this, nullptr);
        logind_->releaseDelayLock();
        logind_ = nullptr;
    }
}

void SystemEvents::HotKey() {
    TMain& w = ctx_.main;
    if ((w.isMinimized() || !w.isVisible()) && restore) restore();
}

void SystemEvents::PowerResume() {
    // Suspended at once, but resumed only after the delay.
    monitors_.SuspendMonitoring();
    later(kResumeDelayMs, [this] { monitors_.ResumeMonitoring(); });
}

void SystemEvents::Shutdown() {
    // The shutdown cannot be refused: the connection is stored without asking, then the
    // delay lock goes and logind goes on.
    LogindEvents* logind = logind_;
    ctx_.state.SessionEnding = true;
    exit_.ConfirmWithoutQuestion = true;
    exit_.Close();
    exit_.ConfirmWithoutQuestion = false;
    if (logind) logind->releaseDelayLock();
}

void SystemEvents::Terminate() {
    ctx_.state.SessionEnding = true;
    exit_.ConfirmWithoutQuestion = true;
    const bool ended = exit_.Close();
    exit_.ConfirmWithoutQuestion = false;
    // The program goes on after a failed close, so the flag must not stay set.
    if (!ended) ctx_.state.SessionEnding = false;
}

bool SystemEvents::QueryEndSession() {
    ctx_.state.SessionEnding = true;
    const bool ended = exit_.Close();
    return ended;
}

void SystemEvents::MeteringChanged(bool metering) {
    if (!logind_) return;
    if (metering)
        logind_->takeDelayLock();
    else
        logind_->releaseDelayLock();
}

} // namespace kalmora
