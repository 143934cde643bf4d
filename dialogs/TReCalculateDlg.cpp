/*
 * Shows a progress window while the engine recalculates one billing month. The caller sets Month
 * and Year before showing it; the first show marks it busy and starts a short timer, whose slot
 * runs the recalculation and then finishes the window. The window serves as the run's progress
 * object and supplies the text prompt it can ask for.
 */
#include "dialogs/TReCalculateDlg.h"

#include <QCoreApplication>
#include <QInputDialog>
#include <QLabel>
#include <QProgressBar>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

#include "dialogs/FormTools.h"
#include "platform/qt/QtText.h"
#include "settings/TIniEntries.h"

namespace kalmora {

TReCalculateDlg::TReCalculateDlg(TCalcFileIO& engine, ILeadTimes* leadTimes, QWidget* parent)
    : TBusyDialog(parent), recalc_(engine, leadTimes, this) {
    setObjectName("TReCalculateDlg");
    setWindowTitle(QStringLiteral("Neuberechnung"));
    InfoLabel = new QLabel(QStringLiteral("Bitte warten Sie bis die Neuberechnung abgeschlossen wurde."));
    InfoLabel->setObjectName("InfoLabel");
    Gauge = new QProgressBar;
    Gauge->setObjectName("Gauge");
    Gauge->setRange(0, 100);
    Gauge->setValue(0);
    Timer = new QTimer(this);
    Timer->setObjectName("Timer");
    Timer->setInterval(50);
    Timer->setSingleShot(true);
    connect(Timer, &QTimer::timeout, this, &TReCalculateDlg::TimerTimer);
    auto* top = new QVBoxLayout(this);
    top->addWidget(InfoLabel);
    top->addWidget(Gauge);
    // Gives the engine a prompt with this window as parent. Capturing this is fine because recalc_
    // is a member and goes with the window.
    recalc_.InputQuery = [this](const std::string& caption, const std::string& text, std::string& value) {
        return InputQuery(this, caption, text, value);
    };
    ApplyFormFont(this, engine.Ini.OFFICE97FONT);
}

void TReCalculateDlg::showEvent(QShowEvent* event) {
    TBusyDialog::showEvent(event);
    // A later show must not start a second run.
    if (!firstShow_) return;
    firstShow_ = false;
    SetBusy(true);
    Timer->start();
}

void TReCalculateDlg::TimerTimer() {
    Timer->stop();
    if (Month > 0) recalc_.RecalculateMonth(Month, Year);
    Finish();
}

// Values beyond 0 to 100 would be ignored by the gauge, so they are pulled to the nearest end.
void TReCalculateDlg::setPercent(int percent) { Gauge->setValue(std::clamp(percent, 0, 100)); }
void TReCalculateDlg::pump() { QCoreApplication::processEvents(); }

// On cancel value stays as it was and false is returned; an empty text confirmed with OK is a
// valid answer.
bool InputQuery(QWidget* parent, const std::string& caption, const std::string& text, std::string& value) {
    bool ok = false;
    const QString typed = QInputDialog::getText(parent, toQ(caption), toQ(text), QLineEdit::Normal, toQ(value), &ok);
    if (ok) value = typed.toStdString();
    return ok;
}

} // namespace kalmora
