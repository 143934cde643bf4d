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
#include <QLineEdit>
#include <QPushButton>

#include "dialogs/DataFolderDialog.h"
#include "dialogs/ProgMsgBox.h"
#include "engine/RunningConnection.h"
#include "platform/qt/QtText.h"

namespace kalmora {

std::optional<std::string> QtShellDialogs::Login(const LoginRequest& request) {
    QDialog dlg(owner_);
    dlg.setObjectName(QStringLiteral("TLoginDlg"));
    dlg.setWindowTitle(QStringLiteral("Anmeldung"));
    auto* form = new QFormLayout(&dlg);
    auto* users = new QComboBox(&dlg);
    users->setObjectName(QStringLiteral("UsersComboBox"));
    for (const auto& u : request.users) users->addItem(toQ(u));
    int at = users->findText(toQ(request.preselected), Qt::MatchFixedString);
    users->setCurrentIndex(at >= 0 ? at : 0);
    auto* password = new QLineEdit(&dlg);
    password->setObjectName(QStringLiteral("PasswordEdit"));
    password->setEchoMode(QLineEdit::Password);
    form->addRow(QStringLiteral("Benutzer:"), users);
    form->addRow(QStringLiteral("Passwort:"), password);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dlg);
    form->addRow(buttons);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dlg, &QDialog::reject);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dlg, [&] {
        std::string user = fromQ(users->currentText());
        if (request.checkPassword && !request.checkPassword(user, fromQ(password->text()))) {
            ProgMsgBox(QStringLiteral("Das eingegebene Passwort ist falsch!"), {}, mkFehler, mbOK);
            password->clear();
            password->setFocus();
            return;
        }
        dlg.accept();
    });
    if (!request.preselected.empty()) password->setFocus();
    if (dlg.exec() != QDialog::Accepted || users->currentText().isEmpty()) return std::nullopt;
    return fromQ(users->currentText());
}

bool QtShellDialogs::NewUser(std::string& name, std::string& password, bool forced) {
    QDialog dlg(owner_);
    dlg.setObjectName(QStringLiteral("TNewUserDlg"));
    dlg.setWindowTitle(QStringLiteral("Neuer Benutzer"));
    if (forced) dlg.setWindowFlag(Qt::WindowCloseButtonHint, false);
    auto* form = new QFormLayout(&dlg);
    auto* nameEdit = new QLineEdit(toQ(name), &dlg);
    nameEdit->setObjectName(QStringLiteral("NewUsernameEdit"));
    nameEdit->setMaxLength(30);
    auto* pass1 = new QLineEdit(&dlg);
    auto* pass2 = new QLineEdit(&dlg);
    pass1->setObjectName(QStringLiteral("PasswordEdit"));
    pass2->setObjectName(QStringLiteral("PasswordRepeatEdit"));
    pass1->setEchoMode(QLineEdit::Password);
    pass2->setEchoMode(QLineEdit::Password);
    form->addRow(QStringLiteral("Benutzername:"), nameEdit);
    form->addRow(QStringLiteral("Passwort:"), pass1);
    form->addRow(QStringLiteral("Passwort wiederholen:"), pass2);
    auto* buttons = new QDialogButtonBox(&dlg);
    auto* save = buttons->addButton(QStringLiteral("Speichern"), QDialogButtonBox::AcceptRole);
    save->setObjectName(QStringLiteral("SaveBtn"));
    if (!forced) buttons->addButton(QStringLiteral("Abbrechen"), QDialogButtonBox::RejectRole);
    form->addRow(buttons);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dlg, &QDialog::reject);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dlg, [&] {
        if (nameEdit->text().trimmed().isEmpty()) {
            ProgMsgBox(QStringLiteral("Bitte geben Sie einen Benutzernamen ein!"), {}, mkFehler, mbOK);
            return;
        }
        if (pass1->text() != pass2->text()) {
            ProgMsgBox(QStringLiteral("Die Passwörter stimmen nicht überein!"), {}, mkFehler, mbOK);
            return;
        }
        dlg.accept();
    });
    // A forced dialog cannot be left without a user: Escape does nothing.
    for (;;) {
        if (dlg.exec() == QDialog::Accepted) break;
        if (!forced) return false;
    }
    name = fromQ(nameEdit->text().trimmed());
    password = fromQ(pass1->text());
    return true;
}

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
    target->setTextFormat(Qt::PlainText);
    target->setText(toQ(request.ConnTarget));
    form->addRow(QStringLiteral("Dauer der Verbindung:"), time);
    form->addRow(QStringLiteral("Angefallene Kosten:"), cost);
    form->addRow(QStringLiteral("Verbindungsziel:"), target);
    layout->addLayout(form);
    layout->addWidget(new QLabel(QStringLiteral("Verbindung einer Kategorie zuordnen"), &dlg));
    auto* cats = new QComboBox(&dlg);
    cats->setObjectName(QStringLiteral("CatCB"));
    std::vector<CategoryChoice> sorted = categories;
    std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    cats->addItem(QStringLiteral("Keine Kategorie"), 0);
    for (const auto& c : sorted) cats->addItem(toQ(c.name), c.id);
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
    QTimer timer;
    timer.setInterval(1000);
    QObject::connect(&timer, &QTimer::timeout, &dlg, [&] {
        ++shown;
        dlg.setWindowTitle(QStringLiteral("Verbindung beendet (Auto - Schließen in %1 Sek.)").arg(30 - shown));
        if (shown >= 30) {
            timer.stop();
            dlg.accept();
        }
    });
    auto restart = [&] {
        shown = 0;
        dlg.setWindowTitle(caption);
    };
    QObject::connect(cats, &QComboBox::currentIndexChanged, &dlg, restart);
    QObject::connect(notAgain, &QCheckBox::clicked, &dlg, [&] {
        restart();
        if (notAgain->isChecked())
            ProgMsgBox(QStringLiteral("Sie haben die Verbindungszusammenfassung deaktiviert, damit besteht zukünftig "
                                      "keine Möglichkeit einer getrennten Verbindung eine Kategorie zuzuweisen. Sie "
                                      "können die Anzeige dieses Dialogs wieder aktivieren, in dem Sie im Dialog "
                                      "Programmkonfiguration - Gebühren die Option \"Verbindungszusammenfassung am "
                                      "Ende einer Verbindung anzeigen\" aktivieren."),
                       {}, mkInformation, mbOK);
    });
    timer.start();
    dlg.exec();

    ConnDiscAnswer answer;
    answer.NShowAgain = notAgain->isChecked();
    answer.SelectedIndex = cats->currentIndex();
    answer.SelectedCategory = cats->currentData().toInt();
    answer.EverUseThisCat = ever->isEnabled() && ever->isChecked();
    return answer;
}

} // namespace kalmora
