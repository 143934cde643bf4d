/*
 * Shows the figures of a metered connection in up to three extra windows. The mini window and the
 * clock stand in for the main window while it is out of sight; the current-state window opens on
 * request. Figures arrive through the road's FiguresChanged callback and are passed on to the
 * windows. SyncSmallWindows decides which small windows exist, and runs after the main window
 * changes its visibility or state and when metering changes.
 */
#include "shell/commands/LiveWindows.h"

#include <QEvent>
#include <QCheckBox>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>

#include "components/Panels.h"
#include "dialogs/FormTools.h"
#include "engine/TCalcFileIO.h"
#include "engine/TProviderClass.h"
#include "settings/TIniEntries.h"
#include "shell/main/ActionRegistry.h"
#include "shell/road/ConnectionRoad.h"
#include "shell/main/MainState.h"
#include "shell/windows/TClockWindow.h"
#include "shell/windows/TCurrentStateWnd.h"
#include "shell/main/TMain.h"
#include "shell/main/TMainMoreDlgs.h"
#include "shell/windows/TMiniStatus.h"

namespace kalmora {

LiveWindows::LiveWindows(ShellContext& ctx, ConnectionRoad& road, TMainMoreDlgs& more, ISound* sound,
                         IProcessLauncher* launcher)
    : ctx_(ctx), road_(road), more_(more), sound_(sound), launcher_(launcher) {
    // The callback already installed is kept and called first, so its owner goes on receiving
    // figures. The destructor puts it back, so anything chained on later has to be undone before
    // this object goes.
    previousFigures_ = road_.FiguresChanged;
    road_.FiguresChanged = [this](const RunningFigures& f) {
        if (previousFigures_) previousFigures_(f);
        FiguresChanged(f);
    };
    ctx_.main.installEventFilter(this);
    // An action that already has a handler keeps it.
    if (!ctx_.actions.isBound("AktuellerStatus1"))
        ctx_.actions.bind("AktuellerStatus1", this, &LiveWindows::ShowCurrentStateWindow);
    if (!ctx_.actions.isBound("ShortInfoTarifzone1"))
        ctx_.actions.bind("ShortInfoTarifzone1", this, &LiveWindows::ShowCurrentTariff);
}

LiveWindows::~LiveWindows() {
    ctx_.main.removeEventFilter(this);
    road_.FiguresChanged = previousFigures_;
    // Either pointer may be null, which delete accepts. The release methods clear them, so a
    // window already handed to deleteLater is not deleted a second time here.
    delete mini_;
    delete clock_;
}

bool LiveWindows::shown() const {
    if (mainWindowShown) return mainWindowShown();
    // Qt still reports a minimised window as visible, hence the second test.
    return ctx_.main.isVisible() && !ctx_.main.isMinimized();
}

QRect LiveWindows::available() const {
    if (availableGeometry) return availableGeometry();
    const QScreen* s = QGuiApplication::primaryScreen();
    return s ? s->availableGeometry() : QRect(0, 0, 1024, 768);
}

int LiveWindows::currentProviderIndex() const {
    const TProviderClass* p = ctx_.engine.Providers;
    // -1 stands for no provider list or no current entry.
    return p && p->CurrentEntry ? p->CurrentEntry->ProviderIndex : -1;
}

bool LiveWindows::eventFilter(QObject* watched, QEvent* e) {
    if (watched == &ctx_.main &&
        (e->type() == QEvent::Show || e->type() == QEvent::Hide || e->type() == QEvent::WindowStateChange))
        // After the window's own handling (a minimised window is hidden in the tray).
        QTimer::singleShot(0, this, [this] {
            // The current-state window goes with the main window into the tray.
            if (!shown() && currentState_) currentState_->hide();
            SyncSmallWindows();
            road_.SyncCaptionText();
        });
    return false;
}

// Can be called at any time: a window that exists and is still wanted is left alone. With metering
// on and the main window minimised, the first call creates the enabled windows and a second
// changes nothing; once metering ends, the main window returns or the setting is switched off, the
// next call releases them.
void LiveWindows::SyncSmallWindows() {
    const bool outOfSight = ctx_.state.Metering && !shown();
    const TIniEntries& ini = ctx_.ini;
    if (ini.ShowMiniWindow && outOfSight) {
        if (!mini_) {
            mini_ = new TMiniStatus(ctx_.ini, ctx_.engine, sound_);
            ApplyFormFont(mini_, ctx_.ini);
            more_.SetupStatusMeter(*mini_->PercentTimeGauge);
            mini_->AvailableGeometry = [this] { return available(); };
            mini_->OnClose = [this] { ReleaseMiniStatus(); };
            mini_->Place();
            mini_->show();
            mini_->raise();
        }
    } else if (mini_) {
        ReleaseMiniStatus();
    }
    if (ini.ShowTrayIconClockWnd && outOfSight) {
        if (!clock_) {
            clock_ = new TClockWindow(ctx_.engine, ctx_.clock);
            ApplyFormFont(clock_, ctx_.ini);
            QRect screen = available();
            // The clock is placed with both the whole screen and its available part. If neither
            // the hook nor a primary screen supplies the former, the available area serves for
            // both.
            if (screenGeometry)
                screen = screenGeometry();
            else if (const QScreen* s = QGuiApplication::primaryScreen())
                screen = s->geometry();
            clock_->Place(screen, available());
            clock_->show();
        }
    } else if (clock_) {
        ReleaseClockWindow();
    }
}

void LiveWindows::ReleaseMiniStatus() {
    if (!mini_) return;
    TMiniStatus* w = mini_;
    // Cleared before the window is touched, so a nested call returns at the first test. Position
    // and flee setting are then taken over while the window still exists.
    mini_ = nullptr;
    ctx_.ini.MiniWindowPosX = w->x();
    ctx_.ini.MiniWindowPosY = w->y();
    ctx_.ini.MiniWindowFluchtVorMaus = w->FleeFromMouse();
    w->OnClose = nullptr;
    w->hide();
    // The call may come from the window's own OnClose, so the object has to outlive it until the
    // event loop runs again.
    w->deleteLater();
}

void LiveWindows::ReleaseClockWindow() {
    if (!clock_) return;
    TClockWindow* w = clock_;
    clock_ = nullptr;
    w->hide();
    w->deleteLater();
}

void LiveWindows::FiguresChanged(const RunningFigures& f) {
    // The small windows get figures only while the main window is out of sight; the current-state
    // window gets them in either case.
    if (!shown()) {
        if (mini_ && ctx_.ini.ShowMiniWindow)
            mini_->UpdateValues(f.Duration, f.PercentLeft, f.ShowProviderFree, f.ProviderFreeLeft, f.SecondsLeft,
                                f.Total);
        if (clock_ && ctx_.ini.ShowTrayIconClockWnd && clock_->isVisible()) {
            ClockFigures c;
            c.Seconds = f.Duration;
            c.PercentLeft = f.PercentLeft;
            c.SecondsLeft = f.SecondsLeft;
            c.ProviderPercentLeft = f.ProviderPercentLeft;
            c.ProviderSecondsLeft = f.ProviderSecondsLeft;
            c.FreeSecondsLeft = f.ProviderFreeLeft;
            c.Cost = f.Total;
            clock_->UpdateValues(c);
        }
    }
    UpdateCurrentStateValues();
}

void LiveWindows::UpdateCurrentStateValues() {
    if (!currentState_ || !currentState_->isVisible()) return;
    const bool metering = ctx_.state.Metering;
    // Read from the road instead of passed in, so that MeteringChanged can refresh the window too.
    // Without metering the figures are zero, but the provider is still passed.
    const RunningFigures& f = road_.Figures();
    if (metering)
        currentState_->UpdateValues(f.Units, f.Duration, false, f.Total, currentProviderIndex(), f.ProviderFreeLeft);
    else
        currentState_->UpdateValues(0, 0, true, 0, currentProviderIndex(), 0);
}

void LiveWindows::MeteringChanged(bool metering) {
    // This reads the metering flag in the main state, not the parameter, so that flag has to be
    // set before the call.
    SyncSmallWindows();
    if (!metering) UpdateCurrentStateValues();
}

void LiveWindows::ShowCurrentStateWindow() {
    // Created on first use and kept afterwards, so the provider list and the check box are brought
    // up to date on each opening.
    if (!currentState_) {
        currentState_ = std::make_unique<TCurrentStateWnd>(ctx_);
        ApplyFormFont(currentState_.get(), ctx_.ini);
    }
    currentState_->RefreshProviderList(currentProviderIndex());
    currentState_->ShowOnMainFormShowChkBox->setChecked(ctx_.ini.ShowStateWindowOnIconClick);
    currentState_->show();
    currentState_->raise();
}

void LiveWindows::ShowCurrentTariff() { more_.ShowCurrentTariff(launcher_); }

} // namespace kalmora
