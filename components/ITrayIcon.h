#pragma once
// What the tray icon component needs of the desktop's notification area: one icon with a
// picture and a tip, shown or hidden, that reports presses on it. The program uses
// QSystemTrayIcon (makeTrayIcon()); tests use a recording fake (tests/support/FakeTrayIcon.h).

#include <QIcon>
#include <QPoint>
#include <QString>

#include <functional>
#include <memory>

class QMenu;

namespace kalmora {

class ITrayIcon {
public:
    // Click and DoubleClick come from a tray that reports the mouse on the icon (a double click
    // after the click of its first press). Activate comes from a tray that reports only that the
    // item was activated, never a double click (a StatusNotifierItem host: KDE Plasma, GNOME with
    // its extension, most panels): the press the icon listens for.
    enum class Press { Click, DoubleClick, Context, Activate };

    virtual ~ITrayIcon() = default;
    // True when the desktop has a notification area now.
    virtual bool isAvailable() const = 0;
    virtual void setIcon(const QIcon& icon) = 0;
    virtual void setToolTip(const QString& tip) = 0;
    virtual void setVisible(bool visible) = 0;
    virtual bool isVisible() const = 0;
    // Where the mouse is, in screen coordinates.
    virtual QPoint cursorPos() const = 0;
    // Shows the menu at the point and returns at once.
    virtual void popupMenu(QMenu* menu, const QPoint& at) = 0;

    // Set by the component: called for every press on the icon.
    std::function<void(Press)> onPress;
};

using TrayIconFactory = std::function<std::unique_ptr<ITrayIcon>()>;

// The icon that new components get: a QSystemTrayIcon, unless a test installed a factory.
std::unique_ptr<ITrayIcon> makeTrayIcon();
// Empty: back to QSystemTrayIcon.
void setTrayIconFactory(TrayIconFactory factory);

} // namespace kalmora
