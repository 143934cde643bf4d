/*
 * Keeps the wanted state of a tray icon and passes it on to an ITrayIcon. Setters change the
 * members and call ModifyIcon, which sends picture and tip while Active is on; AddIcon and
 * DeleteIcon do the showing and hiding. The animation is a timer that puts the next frame into
 * current_ and takes the same way out. In the other direction the ITrayIcon reports presses
 * through onPress, and Pressed hands them to the owner's handlers.
 */
#include "components/TTrayIcon95.h"

#include <QMenu>

namespace kalmora {

namespace {

// The first `n` characters, never splitting a surrogate pair.
QString cut(const QString& text, int n) {
    if (text.size() <= n) return text;
    // If the cut at 62 would fall between the halves of a pair, 61 characters are kept instead.
    if (n > 0 && text.at(n - 1).isHighSurrogate()) --n;
    return text.left(n);
}

} // namespace

TTrayIcon95::TTrayIcon95(QObject* owner, std::unique_ptr<ITrayIcon> icon)
    : QObject(owner), icon_(icon ? std::move(icon) : makeTrayIcon()) {
    icon_->onPress = [this](ITrayIcon::Press press) { Pressed(press); };
    frameTimer_.setSingleShot(false);
    QObject::connect(&frameTimer_, &QTimer::timeout, this, [this] { AnimationTimerTick(); });
}

TTrayIcon95::~TTrayIcon95() {
    // Detached first, so that no press reaches this object while it is being taken down.
    icon_->onPress = nullptr;
    if (active_) DeleteIcon();
    frameTimer_.stop();
}

void TTrayIcon95::SetActive(bool value) {
    if (value == active_) return;
    active_ = value;
    if (value) {
        added_ = AddIcon();
    } else {
        DeleteIcon();
        added_ = false;
    }
}

void TTrayIcon95::SetShowIcon(int value) {
    if (value == showIcon_) return;
    current_ = (value >= 1 && value <= 4) ? frames_[value - 1] : defaultIcon_;
    showIcon_ = value;
    ModifyIcon();
}

void TTrayIcon95::SetDefaultIcon(const QIcon& value) {
    if (value.cacheKey() == defaultIcon_.cacheKey()) return;
    defaultIcon_ = value;
    current_ = defaultIcon_;
    ModifyIcon();
}

const QIcon& TTrayIcon95::GetIcon(int frame) const {
    static const QIcon none;
    return (frame >= 1 && frame <= 4) ? frames_[frame - 1] : none;
}

void TTrayIcon95::SetIcon(int frame, const QIcon& value) {
    if (frame >= 1 && frame <= 4) frames_[frame - 1] = value;
}

void TTrayIcon95::SetToolTip(const QString& value) {
    try {
        toolTip_ = cut(value, kToolTipLength);
        ModifyIcon();
    } catch (...) {
    }
}

void TTrayIcon95::SetInfoTitle(const QString& value) {
    infoTitle_ = cut(value, kInfoTitleLength);
    ModifyIcon();
}

void TTrayIcon95::SetBalloonStyleTooltip(const QString& value) {
    balloon_ = cut(value, kBalloonLength);
    ModifyIcon();
}

void TTrayIcon95::SetInterval(int value) {
    if (value == interval_) return;
    if (frameTimer_.isActive()) frameTimer_.stop();
    interval_ = value;
    // A running animation starts a full new interval; otherwise the value just waits for
    // SetAnimate.
    if (animate_) frameTimer_.start(interval_);
}

void TTrayIcon95::SetAnimate(bool value) {
    if (value == animate_ || !active_) return;
    animate_ = value;
    frameTimer_.stop();
    if (value) {
        frame_ = 0;
        frameTimer_.start(interval_);
    } else {
        current_ = defaultIcon_;
        ModifyIcon();
    }
}

void TTrayIcon95::AnimationTimerTick() {
    frameTimer_.stop();
    // Empty frames are passed over within one tick: with Icon1 and Icon3 empty, the first tick
    // moves 1 to 2 and shows Icon2, the second moves 3 to 4 and shows Icon4, the third wraps to
    // the default. An empty Icon4 leads to 5, which is treated as that wrap below.
    if (++frame_ > 4) frame_ = 0;
    if (frame_ == 0) current_ = defaultIcon_;
    for (int n = 1; n <= 4; ++n) {
        if (frame_ != n) continue;
        if (frames_[n - 1].isNull())
            ++frame_;
        else
            current_ = frames_[n - 1];
    }
    if (frame_ == 5) {
        current_ = defaultIcon_;
        frame_ = 0;
    }
    if (animate_) {
        ModifyIcon();
        frameTimer_.start(interval_);
    }
}

void TTrayIcon95::FillIconData() {
    // Leaves current_ alone while animating, as the tick has just chosen it, and when ShowIcon is
    // 0 or more.
    if (!animate_ && showIcon_ < 0) current_ = defaultIcon_;
    toolTip_ = cut(toolTip_, kToolTipLength);
}

bool TTrayIcon95::AddIcon() {
    FillIconData();
    icon_->setIcon(current_);
    sendToolTip(true);
    icon_->setVisible(true);
    // An icon added without a tip is sent once more with it when the event loop runs.
    if (toolTip_.isEmpty())
        QMetaObject::invokeMethod(
            this,
            [this] {
                sentToolTip_.reset();
                ModifyIcon();
            },
            Qt::QueuedConnection);
    return icon_->isAvailable();
}

bool TTrayIcon95::ModifyIcon() {
    FillIconData();
    if (!active_) return true;
    icon_->setIcon(current_);
    sendToolTip(false);
    return icon_->isAvailable();
}

void TTrayIcon95::sendToolTip(bool always) {
    // After a reset sentToolTip_ holds no value and equals no text, so even an empty tip is sent
    // again.
    if (!always && sentToolTip_ == toolTip_) return;
    icon_->setToolTip(toolTip_);
    sentToolTip_ = toolTip_;
}

void TTrayIcon95::DeleteIcon() {
    // From SetActive, active_ is already false, so SetAnimate returns at once and animate_
    // survives for the next activation. From the destructor active_ is still true and the
    // animation really ends.
    SetAnimate(false);
    icon_->setVisible(false);
    sentToolTip_.reset();
}

void TTrayIcon95::Pressed(ITrayIcon::Press press) {
    switch (press) {
    case ITrayIcon::Press::Click:
        if (OnClick) OnClick(this);
        break;
    case ITrayIcon::Press::DoubleClick:
        if (OnDblClick) OnDblClick(this);
        break;
    case ITrayIcon::Press::Context:
        ShowPopupMenu();
        break;
    case ITrayIcon::Press::Activate:
        // A tray that cannot report a double click: the activation is the press the icon
        // listens for, its click, or its double click when it listens only for that.
        if (OnClick)
            OnClick(this);
        else if (OnDblClick)
            OnDblClick(this);
        break;
    }
}

void TTrayIcon95::ShowPopupMenu() {
    // Read once, before the menu opens, so that the menu and OnRightClick get the same point even
    // if the cursor moves.
    const QPoint at = icon_->cursorPos();
    if (popupMenu_) {
        bool allow = true;
        if (OnPopupMenuPopup) OnPopupMenuPopup(this, allow);
        // popupMenu_ is tested again because the handler may have deleted or replaced the menu;
        // the QPointer turns null when its menu is deleted.
        if (allow && popupMenu_) icon_->popupMenu(popupMenu_, at);
    }
    if (OnRightClick) OnRightClick(this, Qt::RightButton, Qt::NoModifier, at.x(), at.y());
}

} // namespace kalmora
