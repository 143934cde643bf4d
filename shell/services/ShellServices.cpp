#include "shell/services/ShellServices.h"

#include <QCoreApplication>
#include <QLabel>
#include <QThread>
#include <QTimer>

#include "dialogs/TBudgetCompletionDlg.h"
#include "platform/qt/QtText.h"
#include "platform/qt/TMyTimer32.h"
#include "shell/main/TMain.h"

namespace kalmora {

void MainWindowShell::BeginBusy() { main_.BeginBusy(); }
void MainWindowShell::EndBusy() { main_.EndBusy(); }

void MainWindowShell::LoadMonthView(bool refreshOnly) {
    links_.LoadMonthView(refreshOnly);
}

void MainWindowShell::RequestTerminateWithCode(int code) {
    exitCode = code;
    RequestTerminate();
}

bool MainWindowShell::SelectTariffZone(std::int32_t structure, std::int32_t zone, bool force) {
    if (!force && main_.Busy()) return false;
    return links_.SelectTariffZone(structure, zone);
}

namespace {
// Ends the event loop once one runs. Events processed before the loop starts (a progress pump
// at start-up) must not spend the request: an exit with no loop running is forgotten when the
// loop starts, and it would end every later modal loop at once. The request belongs to the
// window: one that is gone ends nothing. What the program still has to tell (the access error
// that ends it) is told and answered first: `told` returns false while an operation holds it.
void exitOnceLooping(QObject* owner, std::function<bool()> told, int afterMs = 0) {
    QTimer::singleShot(afterMs, owner, [owner, told = std::move(told)]() mutable {
        if (QThread::currentThread()->loopLevel() == 0)
            exitOnceLooping(owner, std::move(told));
        else if (told())
            QCoreApplication::exit(0);
        else
            exitOnceLooping(owner, std::move(told), 20); // the operation that holds it goes on
    });
}
} // namespace

void MainWindowShell::RequestTerminate() {
    main_.State.AnotherInstance = true;
    // Asynchronous: the caller unwinds first; a loop that has not started yet ends at once.
    exitOnceLooping(&main_, [this] { return links_.TellWaitingNotices(); });
}

void MainWindowShell::CloseStartWindow(bool atOnce) {
    links_.CloseStartWindow(atOnce);
}

void MainWindowShell::SetHousekeepingTimer(bool on) {
    if (housekeeping) housekeeping->SetEnabled(on);
}

void MainWindowShell::SetTrayToolTip(const std::string& text) {
    links_.SetTrayToolTip(text);
}

bool MainWindowShell::IsMetering() const { return main_.State.Metering; }

void MainWindowProgress::setStepText(const std::string& text) {
    // The label shows the step while the window is busy with the work (and while the file layer
    // shows its data access); the text an operation leaves at its end stays hidden afterwards.
    main_.ReadingLabel->setText(toQ(text));
    if (text.empty()) main_.ReadingLabel->setVisible(false);
    else if (main_.Busy()) main_.ReadingLabel->setVisible(true);
}

void MainWindowProgress::setPercent(int percent) {
    main_.ReadingLabel->setToolTip(QStringLiteral("%1%").arg(percent));
}

void MainWindowProgress::pump() { QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents); }

void QtEngineDialogs::ShowBudgetCompletion(const BudgetCompletionView& view) {
    if (budget_) ShowBudgetCompletionDialog(view, *budget_, &main_);
}

} // namespace kalmora
