/*
 * Formats one figure of the running connection as text and shows it in a frameless label in a
 * corner of the screen. The chosen mode is held in the check marks of the menu's actions: a menu
 * choice or a left click moves the check, and UpdateValues reads it back through Mode. Changing
 * the mode leaves the label alone, so the new figure appears with the next UpdateValues. Text and
 * position come from two free functions that touch no widget.
 */
#include "shell/windows/TClockWindow.h"

#include <QAction>
#include <QActionGroup>
#include <QContextMenuEvent>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QMouseEvent>
#include <QTime>
#include <QVBoxLayout>

#include <cstdio>

#include "platform/Clock.h"
#include "platform/qt/QtText.h"
#include "settings/THelpToolsClass.h"

namespace kalmora {

namespace {
const char* const kModeNames[TClockWindow::kModeCount] = {
    "Anzeige aktuelle Gebühren",          "Anzeige Verbindungszeit",
    "Anzeige T-Einheit übrig in Prozent", "Anzeige T-Einheit übrig in Sekunden",
    "Anzeige P-Einheit übrig in Prozent", "Anzeige P-Einheit übrig in Sekunden",
    "Anzeige P-Freistunden übrig",        "Anzeige Uhrzeit",
};

// The seconds decide whether there is a figure at all, because a percentage of 0 is a valid value:
// 0 with -99 seconds gives "n/a", 0 with 0 seconds gives "0%".
std::string percentText(std::int32_t percent, std::int32_t secondsLeft) {
    return secondsLeft == -99 ? "n/a" : std::to_string(percent) + "%";
}
std::string secondsText(std::int32_t secondsLeft) {
    return secondsLeft == -99 ? "n/a" : std::to_string(secondsLeft) + " Sek.";
}
} // namespace

std::string ClockWindowText(int mode, const ClockFigures& f, const THelpToolsClass& texts, const std::string& timeText,
                            const std::string& previous) {
    switch (mode) {
        case 0: return texts.MoneyText(f.Cost);
        case 1: return texts.DurationText(f.Seconds);
        case 2: return percentText(f.PercentLeft, f.SecondsLeft);
        case 3: return secondsText(f.SecondsLeft);
        case 4: return percentText(f.ProviderPercentLeft, f.ProviderSecondsLeft);
        case 5: return secondsText(f.ProviderSecondsLeft);
        case 6: return f.FreeSecondsLeft > 0 ? texts.HoursMinutesText(f.FreeSecondsLeft) : previous;
        case 7: return timeText;
        default: return previous;
    }
}

// Adds left and width instead of using QRect::right(), which lies one pixel short of the edge. A
// free area of 1920 x 1040 at (0, 40) on a 1920 x 1080 screen puts a 96 x 22 window at (1824, 40);
// the same area at (0, 0) puts it at (1824, 1018).
QPoint ClockWindowPlace(const QRect& screen, const QRect& available, const QSize& size) {
    const int right = available.left() + available.width() - size.width();
    // With room taken at both the top and the bottom, the second test fails and the bottom corner
    // is used.
    const bool panelAtTop = available.top() > screen.top() && available.bottom() >= screen.bottom();
    if (panelAtTop) return {right, available.top()};
    return {right, available.top() + available.height() - size.height()};
}

TClockWindow::TClockWindow(const THelpToolsClass& texts, const IClock& clock, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint), texts_(texts), clock_(clock) {
    setObjectName(QStringLiteral("ClockWindow"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    Panel = new QLabel(this);
    Panel->setObjectName(QStringLiteral("Panel"));
    Panel->setAlignment(Qt::AlignCenter);
    Panel->setFrameShape(QFrame::Panel);
    Panel->setFrameShadow(QFrame::Sunken);
    layout->addWidget(Panel);
    PopupMenu = new QMenu(this);
    PopupMenu->setObjectName(QStringLiteral("ClockWindowPopup"));
    for (int i = 0; i < kModeCount; ++i) {
        QAction* a = PopupMenu->addAction(QString::fromUtf8(kModeNames[i]));
        a->setCheckable(true);
        // A click toggles a checkable action before this runs, so choosing the current mode would
        // uncheck it; SetMode checks it again. setChecked does not emit triggered, so there is no
        // recursion.
        QObject::connect(a, &QAction::triggered, this, [this, i] { SetMode(i); });
        ModeItems[static_cast<std::size_t>(i)] = a;
    }
    // Every new window starts with the charges.
    SetMode(0);
    resize(96, 22);
}

int TClockWindow::Mode() const {
    for (int i = kModeCount - 1; i >= 0; --i)
        if (ModeItems[static_cast<std::size_t>(i)]->isChecked()) return i;
    return -1;
}

void TClockWindow::SetMode(int mode) {
    for (int i = 0; i < kModeCount; ++i) ModeItems[static_cast<std::size_t>(i)]->setChecked(i == mode);
}

void TClockWindow::UpdateValues(const ClockFigures& f) {
    const int mode = Mode();
    if (mode < 0) return;
    const LocalDateTime now = clock_.now();
    const std::string time = fromQ(QLocale().toString(QTime(now.hour, now.minute, now.second), QLocale::ShortFormat));
    // The label's present text goes in as the previous one, so a mode without a new figure keeps
    // what is shown.
    Panel->setText(toQ(ClockWindowText(mode, f, texts_, time, fromQ(Panel->text()))));
}

void TClockWindow::Place(const QRect& screen, const QRect& available) {
    move(ClockWindowPlace(screen, available, size()));
}

void TClockWindow::mousePressEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton) NextMode();
}

void TClockWindow::contextMenuEvent(QContextMenuEvent* e) { PopupMenu->popup(e->globalPos()); }

} // namespace kalmora
