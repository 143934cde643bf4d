#pragma once
// The mini status: a narrow strip that stays on top while a connection is metered and the main
// window is out of sight. It shows the connection time, the running charges (or the provider
// free time left) and a meter of the current charge unit; it can be shown with or without a
// frame and can flee from the mouse to the other side of the screen.

#include <QRect>
#include <QWidget>

#include <cstdint>
#include <deque>
#include <functional>

class QAction;
class QMenu;
class QTimer;

namespace kalmora {

class ISound;
class TColorStatusMeter;
class TFxLabel;
class THelpToolsClass;
class TIniEntries;

// Where the mini status appears on a screen whose free area (without panels) is `available`:
// at the stored place when both coordinates are set (not -1); otherwise at the top of the free
// area, on the right edge when the stored left is unset too.
QPoint MiniStatusPlace(const QRect& available, const QSize& size, int storedX, int storedY);

// The left edges a flight passes through, 20 pixels a step, the last one exactly at the other
// edge of the free area: to the right edge when the window lies left of the middle, else to 0.
std::deque<int> MiniStatusFlightPath(const QRect& available, const QRect& window);

class TMiniStatus : public QWidget {
public:
    static constexpr int kFleeCommand = 105;
    static constexpr int kFrameCommand = 108;

    TMiniStatus(TIniEntries& ini, const THelpToolsClass& texts, ISound* sound, QWidget* parent = nullptr);
    ~TMiniStatus() override;

    TFxLabel* MiniTimeLabel = nullptr;
    TFxLabel* MiniRateLabel = nullptr;
    TColorStatusMeter* PercentTimeGauge = nullptr;
    // The window's own menu with the commands 105 ("&Flucht vor Maus") and 108 ("Fenster&rahmen aktiv").
    QMenu* SystemMenu = nullptr;

    // The free area of the screen; empty: the desktop's.
    std::function<QRect()> AvailableGeometry;
    // Closing the window asks the main window to release it.
    std::function<void()> OnClose;

    // The figures of a metering tick.
    void UpdateValues(std::int32_t seconds, std::int32_t percentLeft, bool showFreeTime, std::int32_t freeSecondsLeft,
                      std::int32_t secondsLeft, double cost);
    // Height and place for a show (the stored place or the top right corner).
    void Place();

    bool FleeFromMouse() const { return flee_; }
    void SetFleeFromMouse(bool on);
    void ToggleFlee() { SetFleeFromMouse(!flee_); }
    bool HasFrame() const;
    // Adds or removes the frame; the place and the frame state are stored in the settings.
    void ToggleFrame();
    // A system-menu command (105, 108); false for any other.
    bool SystemCommand(int command);
    // The meter shows the percent of the unit left instead of its seconds.
    bool ShowPercent() const { return showPercent_; }
    void TogglePercent();

    // The mouse came over the labels or the meter: the window flees when it may.
    void MouseOver();
    bool Fleeing() const { return !flight_.empty(); }
    // One step of a flight; the last one stores the new place.
    void StepFlight();

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    QRect available() const;
    void storePlace();
    void updateMeterCaption();

    TIniEntries& ini_;
    const THelpToolsClass& texts_;
    ISound* sound_;
    QAction* fleeItem_ = nullptr;
    QAction* frameItem_ = nullptr;
    QTimer* flightTimer_ = nullptr;
    std::deque<int> flight_;
    bool flee_ = true;
    bool showPercent_ = false;
    std::int32_t percent_ = 0, secondsLeft_ = -99;
};

} // namespace kalmora
