#include "components/ITrayIcon.h"

#include <QCursor>
#include <QGuiApplication>
#include <QMenu>
#include <QSystemTrayIcon>

namespace kalmora {

namespace {

class QtTrayIcon final : public ITrayIcon {
public:
    QtTrayIcon() {
        QObject::connect(&icon_, &QSystemTrayIcon::activated, &icon_, [this](QSystemTrayIcon::ActivationReason reason) {
            Press press = Press::Click;
            switch (reason) {
            case QSystemTrayIcon::Trigger:
                // The X11 tray shows the icon in a window of this program: its press is that
                // window's mouse press, with the left button down, and a double click follows
                // as such. A StatusNotifierItem host reports an activation over D-Bus, with no
                // button of this program down, and never a double click.
                press = QGuiApplication::mouseButtons().testFlag(Qt::LeftButton) ? Press::Click : Press::Activate;
                break;
            case QSystemTrayIcon::DoubleClick:
                press = Press::DoubleClick;
                break;
            case QSystemTrayIcon::Context:
                press = Press::Context;
                break;
            default:
                return; // the middle button and unknown presses do nothing
            }
            // A host's press is a call that waits for its answer: the press is handled after the
            // call has been answered, so that a window it opens does not hold the answer back.
            QMetaObject::invokeMethod(
                &icon_,
                [this, press] {
                    if (onPress) onPress(press);
                },
                Qt::QueuedConnection);
        });
    }
    bool isAvailable() const override { return QSystemTrayIcon::isSystemTrayAvailable(); }
    void setIcon(const QIcon& icon) override { icon_.setIcon(icon); }
    void setToolTip(const QString& tip) override { icon_.setToolTip(tip); }
    void setVisible(bool visible) override { icon_.setVisible(visible); }
    bool isVisible() const override { return icon_.isVisible(); }
    QPoint cursorPos() const override { return QCursor::pos(); }
    void popupMenu(QMenu* menu, const QPoint& at) override {
        if (menu) menu->popup(at);
    }

private:
    QSystemTrayIcon icon_;
};

TrayIconFactory& factory() {
    static TrayIconFactory f;
    return f;
}

} // namespace

std::unique_ptr<ITrayIcon> makeTrayIcon() {
    if (factory()) return factory()();
    return std::make_unique<QtTrayIcon>();
}

void setTrayIconFactory(TrayIconFactory f) {
    factory() = std::move(f);
}

} // namespace kalmora
