#pragma once
// The clock window: a small frameless panel that stays on top in the corner of the screen by
// the desktop's panel and shows one figure of the running connection. Its pop-up menu chooses
// the figure; a click on it moves on to the next one. This desktop has no taskbar clock to dock
// to, so the window keeps no room in the tray.

#include <QRect>
#include <QWidget>

#include <array>
#include <cstdint>
#include <string>

class QAction;
class QLabel;
class QMenu;

namespace kalmora {

class IClock;
class THelpToolsClass;

// What one tick hands the clock window.
struct ClockFigures {
    std::int32_t Seconds = 0;
    std::int32_t PercentLeft = 0, SecondsLeft = -99;
    std::int32_t ProviderPercentLeft = 0, ProviderSecondsLeft = -99;
    std::int32_t FreeSecondsLeft = 0;
    double Cost = 0;
};

// The panel's text in display mode 0..7 for the figures; `previous` when the mode leaves the
// text as it is (free time of 0 or less in mode 6). `timeText` is the current time.
std::string ClockWindowText(int mode, const ClockFigures& f, const THelpToolsClass& texts, const std::string& timeText,
                            const std::string& previous);

// Where the window goes: the corner of the free area beside the panel (bottom right when the
// panel is at the bottom or the screen has none, top right when the panel is at the top).
QPoint ClockWindowPlace(const QRect& screen, const QRect& available, const QSize& size);

class TClockWindow : public QWidget {
public:
    static constexpr int kModeCount = 8;

    TClockWindow(const THelpToolsClass& texts, const IClock& clock, QWidget* parent = nullptr);

    QLabel* Panel = nullptr;
    QMenu* PopupMenu = nullptr;
    std::array<QAction*, kModeCount> ModeItems{};

    // The highest checked mode; -1 when none is checked.
    int Mode() const;
    // Checks `mode` alone.
    void SetMode(int mode);
    void NextMode() { SetMode((Mode() + 1) % kModeCount); }
    void UpdateValues(const ClockFigures& f);
    // The corner of the screen by the panel.
    void Place(const QRect& screen, const QRect& available);

protected:
    void mousePressEvent(QMouseEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;

private:
    const THelpToolsClass& texts_;
    const IClock& clock_;
};

} // namespace kalmora
