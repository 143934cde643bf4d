#include "shell/commands/ExitSequence.h"

#include <QCoreApplication>
#include <QEvent>
#include <QThread>
#include <QToolBar>

#include <utility>

#include "components/TRePosApp.h"
#include "components/TTrayIcon95.h"
#include "engine/CrashFile.h"
#include "engine/TCalcFileIO.h"
#include "engine/TProviderClass.h"
#include "platform/qt/TMyTimer32.h"
#include "settings/SettingsSections.h"
#include "settings/SettingsIO.h"
#include "settings/Services.h"
#include "settings/TIniEntries.h"
#include "settings/TTheRegIniFile.h"
#include "shell/main/ActionRegistry.h"
#include "shell/main/AppIdentity.h"
#include "shell/windows/ConnectionColumns.h"
#include "shell/main/MainState.h"
#include "shell/main/TMain.h"

namespace kalmora {

namespace {
constexpr int kExitRight = 0;
constexpr std::size_t kLastProviderChars = 144;

// Runs one step of the shutdown; a failure skips to the next object.
template <class F>
void guarded(F&& step) {
    try {
        step();
    } catch (...) {
    }
}

// Hides the main window when it is minimised and the tray holds it.
class ResizeWatch : public QObject {
public:
    ResizeWatch(ExitSequence& exit, QObject* parent) : QObject(parent), exit_(exit) {}
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::WindowStateChange) exit_.MainOnResize();
        return false;
    }

private:
    ExitSequence& exit_;
};
} // namespace

ExitSequence::ExitSequence(ShellContext& ctx, IConnectionLifecycle& connection, CrashFileKeeper& keeper,
                           IExitSteps& steps)
    : ctx_(ctx), connection_(connection), keeper_(keeper), steps_(steps) {
    // Not QCoreApplication::quit: that one first closes every window and gives up when one
    // refuses, which the main window does (its close puts it into the tray). Without a running
    // loop (the end came during the start-up) there is nothing to end: the program block sees
    // the ended sequence, and an exit now would end every later loop at once.
    quit = [] {
        if (QThread::currentThread()->loopLevel() > 0) QCoreApplication::exit(0);
    };
    auto notBusy = [this] { return !ctx_.main.Busy(); };
    ctx_.actions.bind("Beenden1", this, &ExitSequence::Beenden1Click, notBusy);
    ctx_.actions.bind("PopupCloseProgram", this, &ExitSequence::Beenden1Click, notBusy);
    ctx_.main.installEventFilter(new ResizeWatch(*this, this));
}

// The road's own answer: a connection whose end was seen under the question (it waits to be
// stored once the question has returned) is no longer metered.
bool ExitSequence::metered() const { return connection_.ConnectionMetered(); }

void ExitSequence::deleteCrashFile() {
    // The file keeps a connection not yet on disk (being classified under the wizard or a box of
    // its start, its end waiting, held): it goes with that connection's record, which the end of
    // the program stores, and stays for the next start when the record cannot be stored.
    if (!connection_.ConnectionsUnstored()) keeper_.DeleteUnlessHeld();
}

void ExitSequence::Beenden1Click() {
    if (ctx_.main.Busy() || ended_) return;
    if (!CheckUserRight(ctx_, kExitRight)) return;
    quitAfterSummaries();
}

void ExitSequence::quitAfterSummaries() {
    if (!ConfirmExit()) return;
    if (steps_.ConnectionSummaryOpen()) {
        quitAfterSummary_ = true;
        return;
    }
    // The question was answered just now: the close query does not ask it again (a connection
    // that began meanwhile is stored with the others).
    const bool before = std::exchange(confirmed_, true);
    Close();
    confirmed_ = before;
}

void ExitSequence::ConnectionSummaryClosed() {
    // A connection that began while the summary was open is the user's too: asked about, stored
    // and summed up before the program ends.
    if (std::exchange(quitAfterSummary_, false) && !ended_) quitAfterSummaries();
}

bool ExitSequence::ConfirmExit() {
    if (metered() && ctx_.ini.ExtendedCfg.WarnOnExitWhileCalculating && !ConfirmWithoutQuestion && !confirmed_ &&
        ctx_.messages.ProgMsgBox(kExitWhileMeteringQuestion, app::kProductTitle, mkBestaetigung, mbYesNo) != mrYes)
        return false;
    // Every connection is stored before anything ends: the metered one, and the starts that
    // wait their turn. What their ends tell is told now, not after the program has gone.
    connection_.EndEveryConnection();
    steps_.TellWaitingNotices();
    return true;
}

bool ExitSequence::MainOnCloseQuery() {
    // A busy command refuses the user's close; an end asked without a question (SIGTERM, the
    // machine's shutdown, "7FFD 32") is not refused: the command returns once the end has left
    // the nested loops, and what waits for it runs at the end of the program.
    bool canClose = (!ctx_.main.Busy() || ConfirmWithoutQuestion) && ConfirmExit();
    if (canClose && !ctx_.state.SessionEnding && !CheckUserRight(ctx_, kExitRight)) canClose = false;
    if (canClose && !unstoredMayGo()) canClose = false;
    ctx_.state.SessionEnding = canClose;
    if (canClose) letGo();
    return canClose;
}

void ExitSequence::letGo() {
    if (ctx_.monitors.hub) guarded([this] { ctx_.monitors.hub->SetActive(false); });
    deleteCrashFile();
}

bool ExitSequence::unstoredMayGo() {
    TCalcFileIO& e = ctx_.engine;
    if (e.OperationUnderWay()) {
        // An operation over the stored connections is under way (the way to the end came inside
        // one of its messages): the open store is completed once it has returned, by the end
        // of the program at the latest; a journal written then keeps the connection. Nothing
        // is stored inside it, and the user is not asked while it waits.
        if (e.StoreOpen())
            e.WhenNoWalk([&e] {
                if (e.StoreOpen()) e.CompleteOpenStore();
            });
        return !e.StoreOpen() || ConfirmWithoutQuestion || ctx_.state.SessionEnding;
    }
    // Nothing half done (a notice told from the event loop holds nothing either): the open store
    // is completed now, as a connection's end is stored behind such a notice.
    for (;;) {
        // One more try first: space may have been freed since the housekeeping's last one. A
        // journal written now keeps the connection for the next start.
        if (!e.StoreOpen() || e.OpenStoreKept() || e.CompleteOpenStore() || e.OpenStoreKept()) return true;
        const int answer = ConfirmWithoutQuestion ? mrNo
                                                  : ctx_.messages.ProgMsgBox(e.OpenStoreText() + kUnstoredAtExitQuestion,
                                                                             app::kProductTitle, mkFrage, mbYesNoCancel);
        if (answer == mrNo) {
            // Ended without it: the true end the program keeps goes into the crash-recovery
            // file of the connection where that one stands (its own blocks take it on a full
            // disk), so that the next start stores the connection with it.
            e.KeepOpenStoreEnd();
            return true;
        }
        if (answer != mrYes) return false;
    }
}

void ExitSequence::MainOnClose() {
    // Whether the tool bar is shown in the window, also while the window itself is in the tray.
    if (ctx_.main.ToolBar1) ctx_.ini.ToolbarVisible = ctx_.main.ToolBar1->isVisibleTo(&ctx_.main);
    guarded([this] {
        SaveSettingsPart(ctx_, [this](TTheRegIniFile& reg) { return settings::SaveToolbars(ctx_.ini, reg); });
    });
    deleteCrashFile();
}

void ExitSequence::MainOnResize() {
    TMain& w = ctx_.main;
    TTrayIcon95* icon = steps_.MainTrayIcon();
    // Without an icon in the tray a hidden window could not be reached again: it stays minimised.
    if (!w.isMinimized() || !icon || !icon->GetActive()) return;
    if (w.RePosApp) guarded([&w] { w.RePosApp->SaveAppPosition(false); });
    w.hide();
}

void ExitSequence::SetShutdownDelay(std::chrono::milliseconds delay) {
    if (delay > std::chrono::milliseconds(0)) shutdownDelay_ = delay;
}

void ExitSequence::endBegins() {
    if (endBy_) return;
    // The waits get half the delay; the steps after them (the settings, the monitors, the lock's
    // release) the other half, which a loaded machine needs.
    endBy_ = std::chrono::steady_clock::now() + shutdownDelay_ / 2;
    if (EndBegun) EndBegun();
}

bool ExitSequence::Close() {
    if (ended_) return true;
    // A second way to the end while the close query waits (a signal during the question) ends
    // nothing by itself: the first one decides.
    if (closing_) return false;
    closing_ = true;
    unattended_ = ctx_.state.SessionEnding; // the session ends
    const bool allowed = MainOnCloseQuery();
    closing_ = false;
    if (!allowed) return false;
    CloseAccepted();
    return true;
}

void ExitSequence::CloseAccepted() {
    if (ended_) return;
    endBegins();
    MainOnClose();
    shutdownSequence();
}

bool ExitSequence::EndWithoutQuestion() {
    const bool before = ConfirmWithoutQuestion;
    ConfirmWithoutQuestion = true;
    const bool ended = Close();
    ConfirmWithoutQuestion = before;
    return ended;
}

void ExitSequence::EndUnattended() {
    if (ended_) return;
    endBegins();
    unattended_ = true;
    ctx_.state.SessionEnding = true;
    // Not through the close query: a busy spell or a question waiting there would refuse it.
    const bool before = std::exchange(ConfirmWithoutQuestion, true);
    ConfirmExit();
    unstoredMayGo();
    ConfirmWithoutQuestion = before;
    letGo();
    CloseAccepted();
}

bool ExitSequence::SessionEnd() {
    ctx_.state.SessionEnding = true;
    return Close();
}

void ExitSequence::shutdownSequence() {
    if (ended_) return;
    ended_ = true;
    MainState& s = ctx_.state;
    TMain& w = ctx_.main;
    // 1-2: least-cost routing; the add-ons are closed and unloaded when their loader goes with
    // the assembly.
    s.LCRAllowed = false;
    // 3: the housekeeping timer.
    if (houseKeepingTimer) houseKeepingTimer->SetEnabled(false);
    // 4: the window position, unless maximised (the position before keeps).
    if (!w.isMaximized() && w.RePosApp) guarded([&w] { w.RePosApp->SaveAppPosition(false); });
    // 5: the crash-recovery file.
    if (!s.StartingUp) deleteCrashFile();
    // 6: no start page opens, and no connection starts, once the program is on its way out.
    steps_.StopOneShotTimers();
    // 7: the global hot key.
    if (!s.StartingUp) steps_.UnregisterHotKey();
    steps_.StopSystemEvents();
    // 8: an end nobody watches (the session's, the machine's, a signal) tells nothing from here
    // on either: a step that fails is logged.
    if (!unattended_) s.SessionEnding = false;
    // 10: the metering timer and the tray icon.
    if (rateTimer) rateTimer->SetEnabled(false);
    if (TTrayIcon95* icon = steps_.MainTrayIcon()) icon->SetActive(false);
    // 11: a process that never became the main instance saves nothing.
    w.AllowClose();
    if (!s.AnotherInstance) {
        // 12: the last-used choices.
        auto& last = ctx_.ini.LastConfig;
        if (ctx_.engine.CurrentStructure >= 0) {
            last.LastPhoneProvider = ctx_.engine.CurrentFileName;
            last.LastTarifzone = ctx_.engine.CurrentZoneNameStripped; // as a record keeps its zone
        }
        last.LastUser = s.CurrentUser;
        const TProviderClass* providers = ctx_.engine.Providers;
        last.LastProvider = providers && providers->CurrentEntry
                                ? TFileIO::CutChars(providers->CurrentEntry->ProviderName, kLastProviderChars)
                                : std::string();
        // 13: the column widths the user dragged.
        if (s.ColumnWidthsChanged && w.Connections) {
            gridcols::TakeColumnWidths(*w.Connections, ctx_.ini.ListColumns);
            s.ColumnWidthsChanged = false;
        }
        // 14: the last-used choices. The whole settings are saved, so that what this session
        // switched off (questions, warnings) is kept as well; the last-used choices go with the
        // provider, which only this save writes.
        bool saved = true;
        if (ctx_.saveSettings) guarded([this, &saved] { saved = ctx_.saveSettings(); });
        // A failure of the whole save has just been told with its cause: the same refusal of the
        // last-used choices says nothing new.
        if (TTheRegIniFile* reg = ctx_.settingsEnv.Registry)
            guarded([this, reg, saved] {
                struct Untold : IMessages {
                    int ProgMsgBox(const std::string&, const std::string&, int, int) override { return mrOk; }
                } untold;
                settings::SavePartOrReport(*reg, saved ? &ctx_.messages : &untold,
                                           [this, reg] { return settings::SaveLastConfig(ctx_.ini, *reg); });
            });
        // 15-18: the monitors, each on its own.
        if (s.ResourcesReady) {
            if (ctx_.monitors.serial) guarded([this] { ctx_.monitors.serial->SetActive(false); });
            if (ctx_.monitors.tapi) guarded([this] { ctx_.monitors.tapi->SetActive(false); });
        }
        if (ctx_.monitors.hub) guarded([this] { ctx_.monitors.hub->SetActive(false); });
        if (ctx_.monitors.remote) guarded([this] { ctx_.monitors.remote->SetActive(false); });
        // 21: the crash-recovery file once more.
        deleteCrashFile();
        // A data folder that went while nothing needed it is told now, on the way out.
        ctx_.engine.TellDataFolderGone(true);
    }
    if (quit) quit();
}

} // namespace kalmora
