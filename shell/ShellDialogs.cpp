#include "shell/ShellDialogs.h"

#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "dialogs/DataFolderDialog.h"
#include "dialogs/ProgMsgBox.h"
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

} // namespace kalmora
