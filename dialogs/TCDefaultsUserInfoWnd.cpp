/*
 * Shows a small notice with icon and text, on top of other windows and without a button to close
 * it. The constructor builds the content, and each show fetches the icon again and centres the
 * window on the primary screen.
 */
#include "dialogs/TCDefaultsUserInfoWnd.h"

#include <QApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QScreen>
#include <QStyle>

namespace kalmora {

TCDefaultsUserInfoWnd::TCDefaultsUserInfoWnd(QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint) {
    setObjectName(QStringLiteral("CDefaultsUserInfoWnd"));
    setWindowTitle(QStringLiteral("Kalmora"));
    auto* icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("IconImage"));
    auto* text = new QLabel(QStringLiteral("Kalmora führt die Konfiguration für diese Verbindung durch..."), this);
    text->setObjectName(QStringLiteral("InfoLabel"));
    auto* layout = new QHBoxLayout(this);
    layout->addWidget(icon);
    layout->addWidget(text, 1);
    adjustSize();
}

void TCDefaultsUserInfoWnd::showEvent(QShowEvent* event) {
    // The program's icon, loaded at each show.
    QIcon program = QApplication::windowIcon();
    // An application without an icon of its own gets the style's computer icon.
    if (program.isNull()) program = style()->standardIcon(QStyle::SP_ComputerIcon);
    // Finds the label by the object name given in the constructor; the result is used unchecked,
    // so both names must stay equal.
    findChild<QLabel*>(QStringLiteral("IconImage"))->setPixmap(program.pixmap(32, 32));
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    QWidget::showEvent(event);
}

} // namespace kalmora
