/*
 * Draws a narrow always-on-top strip from the figures that UpdateValues receives, and lets it
 * change its frame or run away from the mouse. Place sizes the strip first and then positions it
 * from the settings, because the right-edge default depends on the width. Mouse moves over the
 * labels or the meter arrive through the event filter; they fill a queue of left edges, which a
 * timer empties one step at a time. Frame toggles and finished flights write the position back to
 * the same settings object, so the next Place starts from there.
 */
#include "shell/windows/TMiniStatus.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMenu>
#include <QMouseEvent>
#include <QScreen>
#include <QTimer>

#include <algorithm>

#include "components/Labels.h"
#include "components/Panels.h"
#include "platform/qt/QtText.h"
#include "settings/Services.h"
#include "settings/THelpToolsClass.h"
#include "settings/TIniEntries.h"

namespace kalmora {

namespace {
constexpr int kFlightStep = 20;
constexpr int kFlightStepMs = 10;
constexpr const char* kMiniStatusCaption = "Kalmora aktiv";
} // namespace

// Each coordinate falls back on its own when it is -1. With a free area of 1920 pixels from left 0
// and a width of 270, an unset left becomes 1650. Left plus width is used because QRect::right()
// is one pixel less.
QPoint MiniStatusPlace(const QRect& available, const QSize& size, int storedX, int storedY) {
    if (storedX != -1 && storedY != -1) return {storedX, storedY};
    // The free area starts below a panel at the top of the screen.
    const int top = storedY == -1 ? available.top() : storedY;
    const int left = storedX == -1 ? available.left() + available.width() - size.width() : storedX;
    return {left, top};
}

// The strict comparisons keep the edge from being queued twice, and the edge is added last, so the
// path is never empty. Example: area 0 to 1920, window at 100 and 270 wide. Its right side, 369,
// is left of 960, so the path is 120, 140, ... 1640 and then 1650.
std::deque<int> MiniStatusFlightPath(const QRect& available, const QRect& window) {
    std::deque<int> path;
    int x = window.left();
    const int middle = available.left() + available.width() / 2;
    if (window.right() < middle) {
        const int last = available.left() + available.width() - window.width();
        while (x + kFlightStep < last) path.push_back(x += kFlightStep);
        path.push_back(last);
    } else {
        const int first = available.left();
        while (x - kFlightStep > first) path.push_back(x -= kFlightStep);
        path.push_back(first);
    }
    return path;
}

TMiniStatus::TMiniStatus(TIniEntries& ini, const THelpToolsClass& texts, ISound* sound, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::WindowStaysOnTopHint), ini_(ini), texts_(texts), sound_(sound) {
    setObjectName(QStringLiteral("MiniStatus"));
    setWindowTitle(QString::fromUtf8(kMiniStatusCaption));
    setAttribute(Qt::WA_ShowWithoutActivating);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    MiniTimeLabel = new TFxLabel(this);
    MiniTimeLabel->setObjectName(QStringLiteral("MiniTimeLabel"));
    MiniTimeLabel->SetFontColor(QColor(0, 0, 128));
    MiniTimeLabel->SetBevelOuter(bvLowered);
    MiniTimeLabel->setFixedWidth(89);
    MiniRateLabel = new TFxLabel(this);
    MiniRateLabel->setObjectName(QStringLiteral("MiniRateLabel"));
    MiniRateLabel->SetFontColor(QColor(255, 0, 0));
    MiniRateLabel->SetBevelOuter(bvLowered);
    MiniRateLabel->setMinimumWidth(92);
    PercentTimeGauge = new TColorStatusMeter(this);
    PercentTimeGauge->setObjectName(QStringLiteral("PercentTimeGauge"));
    PercentTimeGauge->SetRectCount(4);
    PercentTimeGauge->SetCaption(QStringLiteral("n/a"));
    // Keeps a right click on the meter for switching between percent and seconds; otherwise it
    // would also open the window's menu.
    PercentTimeGauge->setContextMenuPolicy(Qt::PreventContextMenu);
    PercentTimeGauge->OnMouseDown = [this](QMouseEvent* e) {
        if (e->button() == Qt::RightButton) TogglePercent();
    };
    row->addWidget(MiniTimeLabel);
    row->addWidget(MiniRateLabel);
    row->addWidget(PercentTimeGauge, 1);
    for (QWidget* w : {static_cast<QWidget*>(MiniTimeLabel), static_cast<QWidget*>(MiniRateLabel),
                       static_cast<QWidget*>(PercentTimeGauge)}) {
        // Without tracking, Qt reports moves only while a button is held, and hovering would not
        // start a flight.
        w->setMouseTracking(true);
        w->installEventFilter(this);
    }

    SystemMenu = new QMenu(this);
    SystemMenu->setObjectName(QStringLiteral("MiniStatusSystemMenu"));
    fleeItem_ = SystemMenu->addAction(QStringLiteral("&Flucht vor Maus"));
    fleeItem_->setCheckable(true);
    fleeItem_->setData(kFleeCommand);
    frameItem_ = SystemMenu->addAction(QStringLiteral("Fenster&rahmen aktiv"));
    frameItem_->setCheckable(true);
    frameItem_->setData(kFrameCommand);
    // Connected to triggered, not toggled: the handlers call setChecked themselves, which does not
    // emit triggered, so they cannot call each other in a loop.
    QObject::connect(fleeItem_, &QAction::triggered, this, [this] { SystemCommand(kFleeCommand); });
    QObject::connect(frameItem_, &QAction::triggered, this, [this] { SystemCommand(kFrameCommand); });

    flightTimer_ = new QTimer(this);
    flightTimer_->setInterval(kFlightStepMs);
    QObject::connect(flightTimer_, &QTimer::timeout, this, [this] { StepFlight(); });

    // The stored frame state; a window without a frame never flees.
    if (!ini_.MiniWindowBorder) setWindowFlag(Qt::FramelessWindowHint, true);
    // Needs fleeItem_, so it has to come after the menu is built.
    SetFleeFromMouse(ini_.MiniWindowFluchtVorMaus && ini_.MiniWindowBorder);
    frameItem_->setChecked(HasFrame());
    if (ini_.showMiniWindowTransparent) setWindowOpacity(ini_.MiniWindowTransparentIntensity / 255.0);
}

TMiniStatus::~TMiniStatus() = default;

// The test hook wins, then the window's own screen, then the primary one; a fixed rectangle serves
// when there is no screen at all.
QRect TMiniStatus::available() const {
    if (AvailableGeometry) return AvailableGeometry();
    const QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen();
    return s ? s->availableGeometry() : QRect(0, 0, 1024, 768);
}

void TMiniStatus::Place() {
    // Twice the text height of the time label's font and a margin; never narrower than 270.
    const int height = 2 * MiniTimeLabel->fontMetrics().height() + 8;
    setMinimumSize(270, height);
    resize(std::max(width(), 270), height);
    move(MiniStatusPlace(available(), size(), ini_.MiniWindowPosX, ini_.MiniWindowPosY));
}

void TMiniStatus::UpdateValues(std::int32_t seconds, std::int32_t percentLeft, bool showFreeTime,
                               std::int32_t freeSecondsLeft, std::int32_t secondsLeft, double cost) {
    MiniTimeLabel->SetCaption(toQ(texts_.DurationText(seconds)));
    MiniRateLabel->SetCaption(toQ(showFreeTime ? texts_.DurationText(freeSecondsLeft) : texts_.CostText(cost)));
    // Kept so that TogglePercent can rewrite the caption between two ticks.
    percent_ = percentLeft;
    secondsLeft_ = secondsLeft;
    PercentTimeGauge->SetPosition(percentLeft);
    updateMeterCaption();
}

void TMiniStatus::updateMeterCaption() {
    // -99 means there is no unit to count down. It is also the initial value, so the meter reads
    // "n/a" until a tick brings something else.
    if (secondsLeft_ == -99)
        PercentTimeGauge->SetCaption(QStringLiteral("n/a"));
    else if (showPercent_)
        PercentTimeGauge->SetCaption(QStringLiteral("%1%").arg(percent_));
    else
        PercentTimeGauge->SetCaption(QStringLiteral("%1 Sek.").arg(secondsLeft_));
}

void TMiniStatus::TogglePercent() {
    showPercent_ = !showPercent_;
    updateMeterCaption();
}

void TMiniStatus::SetFleeFromMouse(bool on) {
    flee_ = on;
    fleeItem_->setChecked(on);
}

bool TMiniStatus::HasFrame() const { return !(windowFlags() & Qt::FramelessWindowHint); }

// x() and y() include the frame, as does the move() in Place, so the stored pair can be passed
// back unchanged.
void TMiniStatus::storePlace() {
    ini_.MiniWindowPosX = x();
    ini_.MiniWindowPosY = y();
}

// Removing the frame also switches fleeing off; adding it again does not switch fleeing back on.
void TMiniStatus::ToggleFrame() {
    storePlace();
    // The client area keeps its place and size.
    const QRect client = geometry();
    // Read before the flags change, because setWindowFlag hides a visible window and it must then
    // be shown again.
    const bool visible = isVisible();
    if (HasFrame()) {
        setWindowFlag(Qt::FramelessWindowHint, true);
        SetFleeFromMouse(false);
        ini_.MiniWindowBorder = false;
    } else {
        setWindowFlag(Qt::FramelessWindowHint, false);
        setWindowTitle(QString::fromUtf8(kMiniStatusCaption));
        ini_.MiniWindowBorder = true;
    }
    frameItem_->setChecked(HasFrame());
    setGeometry(client);
    if (visible) {
        show();
        raise();
    }
    if (ini_.showMiniWindowTransparent) setWindowOpacity(ini_.MiniWindowTransparentIntensity / 255.0);
}

bool TMiniStatus::SystemCommand(int command) {
    if (command == kFleeCommand)
        ToggleFlee();
    else if (command == kFrameCommand)
        ToggleFrame();
    else
        return false;
    return true;
}

void TMiniStatus::MouseOver() {
    // A flight lasts until its queue is empty, so further mouse moves neither restart nor redirect
    // it.
    if (!flee_ || Fleeing()) return;
    flight_ = MiniStatusFlightPath(available(), frameGeometry());
    if (sound_) sound_->play("MenuCommand");
    flightTimer_->start();
}

// Only the left edge changes. The step that empties the queue stops the timer and stores the place
// at once; a call without a flight just stops the timer.
void TMiniStatus::StepFlight() {
    if (flight_.empty()) {
        flightTimer_->stop();
        return;
    }
    move(flight_.front(), y());
    flight_.pop_front();
    if (flight_.empty()) {
        flightTimer_->stop();
        storePlace();
    }
}

void TMiniStatus::mousePressEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton) ToggleFrame();
}

void TMiniStatus::contextMenuEvent(QContextMenuEvent* e) { SystemMenu->popup(e->globalPos()); }

void TMiniStatus::closeEvent(QCloseEvent* e) {
    QWidget::closeEvent(e);
    // Runs from the event loop, after the close event has returned, since the callback may release
    // this window. The callback is copied, and with this as context the call is dropped if the
    // window is gone first.
    if (OnClose) QTimer::singleShot(0, this, [cb = OnClose] { cb(); });
}

// The event is only observed; the base class result lets it travel on to the label or meter.
bool TMiniStatus::eventFilter(QObject* watched, QEvent* e) {
    if (e->type() == QEvent::MouseMove) MouseOver();
    return QWidget::eventFilter(watched, e);
}

} // namespace kalmora
