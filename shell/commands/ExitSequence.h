#pragma once
// How the program ends. Every path (the exit command, an end request of another program, the
// end of the desktop session, SIGTERM, the delayed close after a connection) goes through the
// close query; ending while a connection is metered stores it first, and an end that would lose
// a connection kept only in memory (a full disk) asks first. Then the shutdown steps
// run in a fixed order and the event loop quits: nothing depends on the order in which widgets
// are destroyed.

#include <QObject>

#include <chrono>
#include <functional>
#include <optional>

#include "shell/main/ShellContext.h"

namespace kalmora {

class CrashFileKeeper;
class TMyTimer32;
class TTrayIcon95;

// What the shutdown steps reach in the rest of the program; implemented once by the shell.
class IExitSteps {
public:
    virtual ~IExitSteps() = default;
    // The program's tray icon (null while there is none): a minimised window hides into it, the
    // shutdown takes it away.
    virtual TTrayIcon95* MainTrayIcon() = 0;
    // Releases the global hot key.
    virtual void UnregisterHotKey() = 0;
    // Stops the road's one-shot timers: the browser start pages, a start held during an end.
    virtual void StopOneShotTimers() = 0;
    // Stops the system-event watch (logind, signals) before the objects go.
    virtual void StopSystemEvents() = 0;
    // A summary "Verbindung beendet" is open (its answer has not come yet).
    virtual bool ConnectionSummaryOpen() = 0;
    // Tells the notices the end of a connection left for the event loop (the program ends
    // before that loop could tell them).
    virtual void TellWaitingNotices() = 0;
};

inline constexpr const char* kExitWhileMeteringQuestion =
    "Gebührenberechnung läuft. Möchten Sie Kalmora wirklich beenden?";

// Follows the engine's sentence on a connection that is kept only in memory (OpenStoreText).
inline constexpr const char* kUnstoredAtExitQuestion =
    " Wird Kalmora jetzt beendet, geht sie verloren.\r\rNoch einmal versuchen, sie zu speichern? („Nein“ beendet "
    "Kalmora ohne sie, „Abbrechen“ lässt Kalmora weiterlaufen.)";

class ExitSequence : public QObject {
    Q_OBJECT
public:
    ExitSequence(ShellContext& ctx, IConnectionLifecycle& connection, CrashFileKeeper& keeper, IExitSteps& steps);

    // Timers the steps stop when they exist.
    TMyTimer32* rateTimer = nullptr;
    TMyTimer32* houseKeepingTimer = nullptr;
    // Ends the event loops, nested ones too; set by the constructor to QCoreApplication::exit
    // with 0 while a loop runs (tests count the calls instead). Empty: the steps run, the loops
    // go on. The program ends here whatever window is open: the close query has decided.
    std::function<void()> quit;
    // The end has begun (once): nobody answers the program's questions from here on, and a window
    // the end closes was not answered. Empty: nothing to tell.
    std::function<void()> EndBegun;
    // A shutdown or a signal that cannot wait for an answer: a metered connection is stored
    // without the question.
    bool ConfirmWithoutQuestion = false;

    // "Beenden" and the tray menu's "Kalmora beenden". The user is there: the summary of the
    // connection it stores (or of one before) is the user's to answer, and the program ends once
    // it has closed. Every other end (the session's, the machine's, a signal, another program's
    // request) closes an open summary with what is chosen in it.
    void Beenden1Click();
    // The open summary has closed and its answer is stored: a quit that waited for it goes on.
    void ConnectionSummaryClosed();
    // Asks while a connection is metered; a confirmed end stores the connection.
    bool ConfirmExit();
    // Whether the window may close; stores its answer in SessionEnding.
    bool MainOnCloseQuery();
    void MainOnClose();
    // Hides a minimised window: it lives in the tray, never as a minimised window.
    void MainOnResize();
    // The close query, then the close and the shutdown steps; true when the program ends.
    bool Close();
    // After a close query that allowed it: the close and the shutdown steps.
    void CloseAccepted();
    // The end of the desktop session: the close query without the right check.
    bool SessionEnd();
    // The machine shuts down or a signal ends the program: nobody is there to answer. Whatever
    // is open (a busy spell, a question, a chooser, a box) ends with the program: every
    // connection known is stored first without a question, and the shutdown steps follow; what
    // fails meanwhile is logged, not shown. The program has ended afterwards.
    void EndUnattended();
    // The user has decided to end (a log-on cancelled, a restart the backup asks for): the close
    // query without the question; a metered connection is stored first. True when it ended.
    bool EndWithoutQuestion();
    // The destroy steps of the main window, in order; then the event loop quits.
    void shutdownSequence();
    bool Ended() const { return ended_; }

    // The longest a shutdown may be delayed, as logind reports it (InhibitDelayMaxUSec; 5 s
    // until it has answered): every wait of an end nobody watches shares what is left of it.
    void SetShutdownDelay(std::chrono::milliseconds delay);
    // The moment by which every wait of the end has returned (the stores' waits for the disk,
    // the disk's last work, the settings' last write), all of them together, so that the delay
    // lock goes before logind stops waiting; a wait that is not through by then gives up, and
    // what it protects stays for the next start. Unset before the end began; an end the user
    // asked for waits as long as the disk takes until its close is accepted.
    std::optional<std::chrono::steady_clock::time_point> EndBy() const { return endBy_; }

private:
    bool metered() const;
    // After "Beenden" (or once the summary it waited for has closed): the connection metered now
    // is asked about and stored, its summary waited for, then the program ends.
    void quitAfterSummaries();
    // The close query allowed the close: the monitors stop, the crash-recovery file goes unless it
    // holds a connection.
    void letGo();
    // A connection the engine keeps only in memory (a full disk took its record and its
    // journal) would go with the program: it is tried once more, then the user decides between
    // trying again, ending without it and not ending. Without a question (ConfirmWithoutQuestion)
    // the one try decides nothing: the program ends. True when the program may end.
    bool unstoredMayGo();
    // The end's bound begins (once): half the shutdown delay.
    void endBegins();
    // Deletes the crash-recovery file unless it holds a connection: the keeper's hold (a store
    // under way or failed), or any connection the road knows and has not stored yet.
    void deleteCrashFile();

    ShellContext& ctx_;
    IConnectionLifecycle& connection_;
    CrashFileKeeper& keeper_;
    IExitSteps& steps_;
    bool ended_ = false;
    bool closing_ = false; // a close query runs (it may wait in a window of its own)
    bool quitAfterSummary_ = false; // "Beenden" waits for the open summary
    std::chrono::milliseconds shutdownDelay_{5000};
    std::optional<std::chrono::steady_clock::time_point> endBy_;
    bool confirmed_ = false; // the close query of a "Beenden" whose question was answered
    // The end came from the session, the machine or a signal: the shutdown steps tell nobody.
    bool unattended_ = false;
};

} // namespace kalmora
