#include "components/ITrayIcon.h"

#include <QCursor>
#include <QMenu>
#include <QSystemTrayIcon>

namespace kalmora {

namespace {

class QtTrayIcon final : public ITrayIcon {
public:
    QtTrayIcon() {
        // A press comes as a call of the tray host (StatusNotifierItem's Activate over D-Bus),
        // which waits for its answer: the press is handled after the call has been answered,
        // so that a window it opens does not hold the answer back.
        QObject::connect(
            &icon_, &QSystemTrayIcon::activated, &icon_,
            [this](QSystemTrayIcon::ActivationReason reason) {
                if (!onPress) return;
                switch (reason) {
                case QSystemTrayIcon::Trigger:
                    onPress(Press::Click);
                    break;
                case QSystemTrayIcon::DoubleClick:
                    onPress(Press::DoubleClick);
                    break;
                case QSystemTrayIcon::Context:
                    onPress(Press::Context);
                    break;
                default:
                    break; // the middle button and unknown presses do nothing
                }
            },
            Qt::QueuedConnection);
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
