#pragma once
// What the system tells the running program: waking up from sleep (the active monitor is
// suspended and resumed two seconds later), the end of the machine or the desktop session
// (logind's PrepareForShutdown, the session manager's commit request, SIGTERM), each ending
// through the close query. While a connection is known and not yet on disk (metered, held behind
// another, ending, or still being classified) a logind "delay" lock is held, so a shutdown waits
// until every connection is stored; at the end of the program the lock goes only once the last
// record is on disk.

#include <QObject>
#include <QPointer>

#include <functional>

#include "shell/main/ShellContext.h"

class QSessionManager;

namespace kalmora {

class ExitSequence;
class LogindEvents;
class MonitorSwitch;
class TermSignal;

// Brings the main window back from the tray; implemented once by the shell.
class IMainWindowRestore {
public:
    virtual ~IMainWindowRestore() = default;
    virtual void RestoreFromTray() = 0;
};

class SystemEvents : public QObject {
    Q_OBJECT
public:
    static constexpr int kResumeDelayMs = 2000;

    // `restore` brings the main window back (the hot key).
    SystemEvents(ShellContext& ctx, MonitorSwitch& monitors, ExitSequence& exit, IMainWindowRestore& restore);
    ~SystemEvents() override;

    // Runs `step` after `ms` on the main thread; set by the constructor to a single-shot QTimer,
    // replaced by tests. Empty: the step runs at once.
    std::function<void(int ms, std::function<void()> step)> later;

    // The global hot key: restores a minimised or hidden main window; nothing while it is shown.
    void HotKey();

    // Watches logind (null: none) and the termination signals.
    void watch(LogindEvents* logind, TermSignal* term);
    // The program is on its way out: logind and the signals are no longer watched. The delay lock
    // stays while a connection is not yet on disk (its end waits for an operation to return): it
    // goes with the last record (MeteringChanged) or at the end of the program (ReleaseAtEnd).
    void stop();
    // The end of the program, once every connection is stored: the delay lock goes.
    void ReleaseAtEnd();
    // Whether a connection is known and not yet on disk besides a metered one (the road's
    // ConnectionsUnstored); unset: none.
    std::function<bool()> connectionsUnstored;

    // The machine woke up: suspend now, resume after two seconds.
    void PowerResume();
    // The machine is about to shut down: every connection is stored, whatever is open, then the
    // lock goes.
    void Shutdown();
    // The machine is about to sleep: the delay lock goes at once (the connection goes on).
    void Sleep();
    // SIGTERM or SIGHUP: every connection is stored and the program ends, whatever is open.
    void Terminate();
    // The desktop session ends (the session manager asks); false refuses.
    bool QueryEndSession();
    // A connection began or ended, or the road's list of connections changed: the delay lock is
    // held while one is metered or any other is not yet on disk.
    void MeteringChanged(bool metering);
    // A second start of the program asks this one to come forward: the main window comes back,
    // unless the program is starting or its tray icon is switched off (RestoreRequestAllowed).
    void SecondStart();

private:
    // An end (SIGTERM, a shutdown) while the main window is made: its dialogs close and the
    // start-up stops without saving. True when the end was taken over here; afterwards (the
    // start-up's last questions included) the end is honoured at once.
    bool endDuringStartUp();

    ShellContext& ctx_;
    MonitorSwitch& monitors_;
    ExitSequence& exit_;
    IMainWindowRestore& restore_;
    QPointer<LogindEvents> logind_; // may go before this object
};

} // namespace kalmora
