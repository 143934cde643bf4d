/*
 * Implements the shell's timer and tray seams with QTimer and QSystemTrayIcon. Both are made on
 * first request and kept by name, so a repeated name gives the same object, and the returned
 * pointers stay owned by the maps here. Ticks and clicks are passed on through the seams' OnTimer
 * and OnClick, which are checked at each event and may be set after the object is made.
 */
#include "shell/QtShellParts.h"

#include <QColor>
#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <QTimer>

#include "platform/qt/QtText.h"

namespace kalmora {

namespace {

class QtTimer : public ITimerSeam {
public:
    QtTimer() {
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            if (OnTimer) OnTimer();
        });
    }
    void SetInterval(int ms) override { timer_.setInterval(ms); }
    // Ignored, because a QTimer has no priority.
    void SetPriority(int) override {}
    // Enabling a timer that already runs starts its interval anew.
    void SetEnabled(bool on) override { on ? timer_.start() : timer_.stop(); }
    bool Enabled() const override { return timer_.isActive(); }

private:
    QTimer timer_;
};

// The icon of a resource name: a small drawn badge (the Christmas set in green).
QIcon iconOf(const std::string& resource) {
    QPixmap pm(22, 22);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    QColor colour = resource.rfind("Z", 0) == 0 && resource.size() == 2 ? QColor(0, 120, 40) : QColor(20, 70, 160);
    if (resource.find("ISDN") != std::string::npos) colour = resource[1] == 'G' ? QColor(0, 140, 0) : QColor(190, 0, 0);
    p.setBrush(colour);
    p.setPen(Qt::NoPen);
    p.drawEllipse(1, 1, 20, 20);
    p.setPen(Qt::white);
    QFont f = p.font();
    f.setBold(true);
    f.setPixelSize(13);
    p.setFont(f);
    p.drawText(pm.rect(), Qt::AlignCenter, QStringLiteral("K"));
    return QIcon(pm);
}

class QtTrayIcon : public ITrayIconSeam {
public:
    QtTrayIcon() {
        QObject::connect(&icon_, &QSystemTrayIcon::activated, [this](QSystemTrayIcon::ActivationReason why) {
            // Other reasons, such as the context menu request or a middle click, do not reach
            // OnClick.
            if (why == QSystemTrayIcon::Trigger || why == QSystemTrayIcon::DoubleClick)
                if (OnClick) OnClick();
        });
    }
    void SetFrames(const std::vector<std::string>& resources) override {
        frames_ = resources;
        // Only the first frame is drawn, while Frames gives back the whole list. An empty list
        // keeps the icon shown before.
        if (!frames_.empty()) icon_.setIcon(iconOf(frames_.front()));
    }
    std::vector<std::string> Frames() const override { return frames_; }
    void SetActive(bool on) override { icon_.setVisible(on); }
    bool Active() const override { return icon_.isVisible(); }
    void SetToolTip(const std::string& text) override { icon_.setToolTip(toQ(text)); }
    QSystemTrayIcon& icon() { return icon_; }

private:
    QSystemTrayIcon icon_;
    std::vector<std::string> frames_;
};

} // namespace

QtShellParts::QtShellParts() = default;
QtShellParts::~QtShellParts() = default;

ITimerSeam* QtShellParts::MakeTimer(const std::string& name) {
    auto& slot = timers_[name];
    if (!slot) slot = std::make_unique<QtTimer>();
    return slot.get();
}

ITrayIconSeam* QtShellParts::MakeTrayIcon(const std::string& name) {
    auto& slot = icons_[name];
    if (!slot) slot = std::make_unique<QtTrayIcon>();
    return slot.get();
}

bool QtShellParts::TrayAvailable() { return QSystemTrayIcon::isSystemTrayAvailable(); }

void QtShellParts::SetTrayMenu(const std::string& icon, QMenu* menu) {
    // Goes through MakeTrayIcon, so the icon is created if its name is new. The tray icon does not
    // take ownership of the menu, which must live as long as it is set.
    if (auto* tray = dynamic_cast<QtTrayIcon*>(MakeTrayIcon(icon))) tray->icon().setContextMenu(menu);
}

} // namespace kalmora
