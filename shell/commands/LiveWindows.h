#pragma once
// The live displays of the running connection beside the main window: the mini status and the
// clock window while the main window is out of sight (each when its setting is on), and the
// window "Aktueller Status" on demand. They mirror the connection road's figures after every
// tick; the small windows open and close as the connection and the main window's visibility
// change.

#include <QObject>
#include <QRect>

#include <cstdint>
#include <functional>
#include <memory>

#include "shell/main/ShellContext.h"

namespace kalmora {

class ConnectionRoad;
class IProcessLauncher;
class ISound;
class TClockWindow;
class TCurrentStateWnd;
class TMainMoreDlgs;
class TMiniStatus;
struct RunningFigures;

class LiveWindows : public QObject {
public:
    LiveWindows(ShellContext& ctx, ConnectionRoad& road, TMainMoreDlgs& more, ISound* sound,
                IProcessLauncher* launcher);
    ~LiveWindows() override;

    // The screen and its free area (without panels); empty: the desktop's primary screen.
    std::function<QRect()> screenGeometry, availableGeometry;
    // Whether the main window is shown (not minimised, not hidden in the tray).
    std::function<bool()> mainWindowShown;

    // Opens or closes the mini status and the clock window as wanted: each while its setting is
    // on, a connection is metered and the main window is out of sight. The main window's hiding,
    // minimising and showing also switch the caption text of other windows (the road's).
    void SyncSmallWindows();
    // Releases the mini status, keeping its place and its flight option in the settings.
    void ReleaseMiniStatus();
    void ReleaseClockWindow();
    TMiniStatus* MiniStatus() const { return mini_; }
    TClockWindow* ClockWindow() const { return clock_; }
    bool MiniStatusShown() const { return mini_ != nullptr; }
    bool ClockWindowShown() const { return clock_ != nullptr; }

    // "Aktueller Status...": the window is made once, its provider list refreshed and shown.
    void ShowCurrentStateWindow();
    TCurrentStateWnd* CurrentState() const { return currentState_.get(); }
    // The running figures (or none) to a visible current-state window.
    void UpdateCurrentStateValues();
    // "Aktuelle Tarifeinstellung...".
    void ShowCurrentTariff();

    // A metering tick's figures.
    void FiguresChanged(const RunningFigures& f);
    // A connection began or ended.
    void MeteringChanged(bool metering);

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    bool shown() const;
    int currentProviderIndex() const;
    QRect available() const;

    ShellContext& ctx_;
    ConnectionRoad& road_;
    TMainMoreDlgs& more_;
    ISound* sound_;
    IProcessLauncher* launcher_;
    std::function<void(const RunningFigures&)> previousFigures_;
    TMiniStatus* mini_ = nullptr;
    TClockWindow* clock_ = nullptr;
    std::unique_ptr<TCurrentStateWnd> currentState_;
};

} // namespace kalmora
