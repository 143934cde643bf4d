/*
 * Keeps a modal window open as long as busy_ is set.
 */
#include "dialogs/BusyDialog.h"

#include <QCloseEvent>

namespace kalmora {

TBusyDialog::TBusyDialog(QWidget* parent) : QDialog(parent) {
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setModal(true);
}

void TBusyDialog::Finish() {
    // Cleared before the queued close() arrives, because closeEvent ignores the request while
    // busy_ is still true.
    busy_ = false;
    setResult(QDialog::Rejected);
    QMetaObject::invokeMethod(this, &QDialog::close, Qt::QueuedConnection);
}

void TBusyDialog::closeEvent(QCloseEvent* event) {
    if (busy_) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void TBusyDialog::reject() {
    if (!busy_) QDialog::reject();
}

} // namespace kalmora
