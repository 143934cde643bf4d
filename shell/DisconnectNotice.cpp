/*
 * Builds a dialog on the heap, shows it and returns while it is still open. Closing it deletes it,
 * so the returned pointer is valid only until then, and a caller that keeps it has to watch for
 * its destruction.
 */
#include "shell/DisconnectNotice.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/qt/QtText.h"

namespace kalmora {

QDialog* ShowDisconnectNotice(const std::string& caption, const std::string& text, QWidget* parent) {
    auto* d = new QDialog(parent);
    d->setObjectName(QStringLiteral("UniversalDiscDlg"));
    d->setAttribute(Qt::WA_DeleteOnClose);
    d->setWindowTitle(toQ(caption));
    auto* layout = new QVBoxLayout(d);
    auto* heading = new QLabel(toQ(caption), d);
    heading->setObjectName(QStringLiteral("HeadingLabel"));
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    auto* body = new QLabel(toQ(text), d);
    body->setObjectName(QStringLiteral("TextLabel"));
    body->setWordWrap(true);
    auto* close = new QPushButton(QStringLiteral("Schließen"), d);
    close->setObjectName(QStringLiteral("CloseBtn"));
    close->setDefault(true);
    QObject::connect(close, &QPushButton::clicked, d, &QDialog::close);
    layout->addWidget(heading);
    layout->addWidget(body);
    layout->addWidget(close, 0, Qt::AlignRight);
    // Sized after the layout is filled, because the height comes from the size hint; the user can
    // still change both.
    d->resize(420, d->sizeHint().height());
    d->setModal(false);
    d->show();
    d->raise();
    return d;
}

} // namespace kalmora
