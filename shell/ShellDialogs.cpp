/*
 * Shows the shell's dialogs with Qt and hands their results back as plain values. Log-on, new user
 * and folder choice pass through to dialog functions, with the engine looked up at each call
 * because it may be absent. The summary after a connection is built here by hand, runs modally and
 * closes itself after a countdown. The splash and the tips are shown without blocking, so they
 * live on after the call that made them.
 */
#include "shell/ShellDialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>

#include "dialogs/DataFolderDialog.h"
#include "dialogs/ProgMsgBox.h"
#include "dialogs/UserDialogs.h"
#include "engine/TFileIO.h"
#include "settings/TIniEntries.h"
#include "engine/RunningConnection.h"
#include "platform/qt/QtText.h"
#include "shell/StartWindows.h"

namespace kalmora {

std::optional<std::string> QtShellDialogs::Login(const LoginRequest& request) {
    TFileIO* io = engine();
    // Without an engine there is no user list, and the caller gets the same empty result as for no
    // log-on.
    if (!io) return std::nullopt;
    // The log-on window lists the users of the engine's current year, as the request does.
    return RunLoginDialog(*io, owner_, request.preselected);
}

bool QtShellDialogs::NewUser(std::string& name, std::string& password, bool forced) {
    TFileIO* io = engine();
    // The name field starts with the caller's suggestion (the desktop log-on name for the first user).
    const std::string suggested = name;
    return AskNewUser(owner_, io ? io->Services.messages : nullptr, name, password, forced, suggested,
                      io && io->Ini.OFFICE97FONT);
}

// The argument is ignored, so the browser does not start at the caller's folder. An empty choice
// comes back as nullopt, never as an empty path.
std::optional<std::string> QtShellDialogs::ChooseDataFolder(const std::string&) {
    QString chosen = BrowseForDataFolder(owner_);
    if (chosen.isEmpty()) return std::nullopt;
    return fromQ(chosen);
}

ConnDiscAnswer QtShellDialogs::ConnectionEnded(const ConnDiscRequest& request,
                                               const std::vector<CategoryChoice>& categories) {
    QDialog dlg(nullptr, Qt::WindowStaysOnTopHint); // in front of other programs
    dlg.setObjectName(QStringLiteral("TConnDiscDlg"));
    const QString caption = QStringLiteral("Verbindung beendet");
    dlg.setWindowTitle(caption);
    auto* layout = new QVBoxLayout(&dlg);
    layout->addWidget(new QLabel(QStringLiteral("Die Verbindung wurde beendet."), &dlg));
    auto* form = new QFormLayout();
    auto* time = new QLabel(toQ(request.ConnTime), &dlg);
    time->setObjectName(QStringLiteral("ConnTime"));
    auto* cost = new QLabel(toQ(request.ConnCost), &dlg);
    cost->setObjectName(QStringLiteral("ConnCost"));
    auto* target = new QLabel(&dlg);
    target->setObjectName(QStringLiteral("ConnTarget"));
    // Set before the text, so that a target containing markup characters is shown literally and
    // not rendered as rich text.
    target->setTextFormat(Qt::PlainText);
    target->setText(toQ(request.ConnTarget));
    form->addRow(QStringLiteral("Dauer der Verbindung:"), time);
    form->addRow(QStringLiteral("Angefallene Kosten:"), cost);
    form->addRow(QStringLiteral("Verbindungsziel:"), target);
    layout->addLayout(form);
    layout->addWidget(new QLabel(QStringLiteral("Verbindung einer Kategorie zuordnen"), &dlg));
    auto* cats = new QComboBox(&dlg);
    cats->setObjectName(QStringLiteral("CatCB"));
    // The caller's list is const, so a copy is sorted. The order is by plain string comparison,
    // which puts capitals before small letters.
    std::vector<CategoryChoice> sorted = categories;
    std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    // The entry for no category comes first and carries id 0, so index 0 and id 0 both mean that
    // nothing was assigned.
    cats->addItem(QStringLiteral("Keine Kategorie"), 0);
    for (const auto& c : sorted) cats->addItem(toQ(c.name), c.id);
    // findData gives -1 for an id that is not in the list. With three categories and a preselected
    // one sorted second, it gives 2; an unknown id or 0 falls back to the first entry.
    int at = request.PreselectedCategory > 0 ? cats->findData(request.PreselectedCategory) : -1;
    cats->setCurrentIndex(at > 0 ? at : 0);
    auto* catRow = new QFormLayout();
    catRow->addRow(QStringLiteral("Kategorie:"), cats);
    layout->addLayout(catRow);
    auto* ever = new QCheckBox(QStringLiteral(" Dieser Verbindung immer diese Kategorie zuordnen (nur neue Verbindung)."), &dlg);
    ever->setObjectName(QStringLiteral("EverUseThisCatChkBox"));
    ever->setEnabled(request.EverUseThisCatEnabled);
    auto* notAgain = new QCheckBox(QStringLiteral("Verbindungszusammenfassung NICHT mehr anzeigen."), &dlg);
    notAgain->setObjectName(QStringLiteral("NShowAgain"));
    layout->addWidget(ever);
    layout->addWidget(notAgain);
    auto* buttons = new QDialogButtonBox(&dlg);
    auto* close = buttons->addButton(QStringLiteral("Schließen"), QDialogButtonBox::AcceptRole);
    close->setObjectName(QStringLiteral("OKBtn"));
    layout->addWidget(buttons);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dlg, &QDialog::accept);

    // It closes by itself after 30 seconds unless the user works with it.
    int shown = 0;
    // The timer and the counter are locals captured by reference. That holds because exec() below
    // does not return before the dialog is closed.
    QTimer timer;
    timer.setInterval(1000);
    QObject::connect(&timer, &QTimer::timeout, &dlg, [&] {
        ++shown;
        // The title counts down from the first tick: after 1 second it shows 29, after 30 it shows
        // 0 and the dialog is accepted.
        dlg.setWindowTitle(QStringLiteral("Verbindung beendet (Auto - Schließen in %1 Sek.)").arg(30 - shown));
        if (shown >= 30) {
            timer.stop();
            dlg.accept();
        }
    });
    // Gives the user the full 30 seconds again and takes the countdown out of the title until the
    // next tick.
    auto restart = [&] {
        shown = 0;
        dlg.setWindowTitle(caption);
    };
    // Connected only after the preselection above, so that setting the initial entry does not
    // count as user activity.
    QObject::connect(cats, &QComboBox::currentIndexChanged, &dlg, restart);
    QObject::connect(notAgain, &QCheckBox::clicked, &dlg, [&] {
        restart();
        // The notice appears only when the box is being ticked, not when the tick is removed.
        if (notAgain->isChecked())
            ProgMsgBox(QStringLiteral("Sie haben die Verbindungszusammenfassung deaktiviert, damit besteht zukünftig "
                                      "keine Möglichkeit einer getrennten Verbindung eine Kategorie zuzuweisen. Sie "
                                      "können die Anzeige dieses Dialogs wieder aktivieren, in dem Sie im Dialog "
                                      "Programmkonfiguration - Gebühren die Option \"Verbindungszusammenfassung am "
                                      "Ende einer Verbindung anzeigen\" aktivieren."),
                       {}, mkInformation, mbOK);
    });
    // Must come before exec(), which blocks until the dialog ends.
    timer.start();
    dlg.exec();

    // The result of exec() is not looked at: closing by button, by window frame or by countdown
    // all return what the controls show at that moment.
    ConnDiscAnswer answer;
    answer.NShowAgain = notAgain->isChecked();
    answer.SelectedIndex = cats->currentIndex();
    answer.SelectedCategory = cats->currentData().toInt();
    // A box that was disabled for this request never counts as ticked.
    answer.EverUseThisCat = ever->isEnabled() && ever->isChecked();
    return answer;
}

TStartWindow* QtShellDialogs::ShowStartWindow() {
    // Has no parent and is returned to the caller, who needs the pointer to close it later.
    auto* splash = new TStartWindow;
    splash->show();
    splash->raise();
    return splash;
}

void QtShellDialogs::ShowTips(TIniEntries& ini, std::function<void()> save) {
    // Created on the heap because show() returns at once; ini is handed on by reference and has to
    // stay valid while the window is open.
    auto* tips = new TDoYouKnowDlg(ini, std::move(save));
    tips->show();
    tips->raise();
    tips->activateWindow();
}

} // namespace kalmora
