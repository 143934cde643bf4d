/*
 * Asks whether the connection is to be cut, and hands the answer back as the dialog's result: each
 * button ends the dialog with its own code. Whenever the window is shown it moves to the middle of
 * the primary screen and comes to the front.
 */
#include "shell/windows/NoticeDlgs.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include "settings/Services.h"

namespace kalmora {

namespace {

// Uses the area left free by task bars. An area of 1920 x 1040 at the origin has its centre at
// (959, 519), a 400 x 150 window at (199, 74), so the window moves to (760, 445). Without a screen
// it stays put.
void CentreOnScreen(QWidget* w) {
    if (QScreen* screen = QGuiApplication::primaryScreen())
        w->move(screen->availableGeometry().center() - w->rect().center());
}

} // namespace

TVolumetraRequestDlg::TVolumetraRequestDlg(QWidget* parent) : QDialog(parent, Qt::Dialog | Qt::WindowStaysOnTopHint) {
    setObjectName(QStringLiteral("VolumetraRequestDlg"));
    setWindowTitle(QStringLiteral("Trennungsanforderung Volumetra"));
    auto* text = new QLabel(QStringLiteral(
        "Der Volumetra hat die Trennung der Verbindung zum Einheitenende (bei taktbezogener Abrechnung) bzw. die "
        "sofortige Trennung der Verbindung angefordert, da die eingestellte Leerlaufzeit überschritten wurde."),
                            this);
    text->setWordWrap(true);
    text->setMinimumWidth(380);
    auto* yes = new QPushButton(QStringLiteral("Verbindung trennen"), this);
    yes->setObjectName(QStringLiteral("YesBtn"));
    yes->setDefault(true);
    auto* no = new QPushButton(QStringLiteral("Verbindung nicht trennen"), this);
    no->setObjectName(QStringLiteral("NoBtn"));
    auto* never = new QPushButton(QStringLiteral("Nicht erneut fragen"), this);
    never->setObjectName(QStringLiteral("NeverBtn"));
    QObject::connect(yes, &QPushButton::clicked, this, [this] { done(mrYes); });
    QObject::connect(no, &QPushButton::clicked, this, [this] { done(mrNo); });
    QObject::connect(never, &QPushButton::clicked, this, [this] { done(mrCancel); });
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    for (QPushButton* b : {yes, no, never}) buttons->addWidget(b);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(text);
    layout->addLayout(buttons);
}

void TVolumetraRequestDlg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Centring waits until here because in the constructor the layout has not yet given the window
    // its size.
    CentreOnScreen(this);
    raise();
    activateWindow();
}

} // namespace kalmora
