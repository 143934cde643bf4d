/*
 * Asks for the data folder and, after a change of folder, for the fate of the old data. Both
 * questions follow one pattern: a Run function builds the dialog on the stack, applies the font,
 * runs it through ExecModal and turns the outcome into a plain value. No file is touched here. The
 * first dialog can be cancelled, whereas the second ends through one of its three buttons.
 */
#include "dialogs/DataFolderDialogs.h"

#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "dialogs/FormTools.h"
#include "dialogs/ModalRun.h"

namespace kalmora {

// ---- TSetDataDirDlg ----------------------------------------------------------------------------

TSetDataDirDlg::TSetDataDirDlg(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("SetDataDirDlg"));
    setWindowTitle(QStringLiteral("Datenordner festlegen"));
    auto* v = new QVBoxLayout(this);
    v->addWidget(new QLabel(QStringLiteral("Ordner:"), this));
    auto* row = new QHBoxLayout;
    DirectoryEdit = new QLineEdit(this);
    DirectoryEdit->setObjectName(QStringLiteral("DirectoryEdit"));
    // The dialog watches the field's events so that eventFilter can test the folder when the focus
    // leaves it.
    DirectoryEdit->installEventFilter(this);
    BrowseBtn = new QPushButton(style()->standardIcon(QStyle::SP_DirOpenIcon), QString(), this);
    BrowseBtn->setObjectName(QStringLiteral("BrowseBtn"));
    // Without this the browse button would become the default button while it has the focus, and
    // Enter would press it instead of OK.
    BrowseBtn->setAutoDefault(false);
    row->addWidget(DirectoryEdit);
    row->addWidget(BrowseBtn);
    v->addLayout(row);
    auto* h = new QHBoxLayout;
    h->addStretch();
    OKBtn = new QPushButton(QStringLiteral("OK"), this);
    OKBtn->setObjectName(QStringLiteral("OKBtn"));
    OKBtn->setDefault(true);
    h->addWidget(OKBtn);
    v->addLayout(h);
    connect(DirectoryEdit, &QLineEdit::textChanged, this, &TSetDataDirDlg::updateOk);
    connect(BrowseBtn, &QPushButton::clicked, this, &TSetDataDirDlg::Browse);
    // The text is tested again at the click, since leaving the field can clear it.
    connect(OKBtn, &QPushButton::clicked, this, [this] {
        if (!DirectoryEdit->text().isEmpty()) accept();
    });
    updateOk();
}

void TSetDataDirDlg::updateOk() { OKBtn->setEnabled(!DirectoryEdit->text().isEmpty()); }

void TSetDataDirDlg::showEvent(QShowEvent* event) {
    updateOk();
    QDialog::showEvent(event);
}

bool TSetDataDirDlg::eventFilter(QObject* watched, QEvent* event) {
    // Leaving the field with a folder that does not exist clears it.
    if (watched == DirectoryEdit && event->type() == QEvent::FocusOut && !DirectoryEdit->text().isEmpty() &&
        !QFileInfo(DirectoryEdit->text()).isDir())
        DirectoryEdit->clear();
    return QDialog::eventFilter(watched, event);
}

void TSetDataDirDlg::Browse() {
    QString chosen = ChooseFolder(this, QStringLiteral("Datenordner festlegen"),
                                  DirectoryEdit->text().isEmpty() ? QDir::homePath() : DirectoryEdit->text());
    // An empty answer means that nothing was chosen, so the field keeps its text.
    if (chosen.isEmpty()) return;
    chosen.remove(QLatin1Char('"'));
    DirectoryEdit->setText(chosen);
}

QString TSetDataDirDlg::ChosenFolder() const {
    QString folder = DirectoryEdit->text();
    // Adds the slash once: "/data" becomes "/data/", "/data/" stays, and an empty field stays
    // empty instead of turning into the root folder.
    if (!folder.isEmpty() && !folder.endsWith(QLatin1Char('/'))) folder += QLatin1Char('/');
    return folder;
}

std::optional<QString> RunSetDataDirDialog(QWidget* parent, const QString& initial, bool formFont) {
    TSetDataDirDlg dlg(parent);
    ApplyFormFont(&dlg, formFont);
    dlg.DirectoryEdit->setText(initial);
    // Cancelling and an empty field both give nullopt, so a returned folder is never empty.
    if (ExecModal(dlg) != QDialog::Accepted || dlg.DirectoryEdit->text().isEmpty()) return std::nullopt;
    return dlg.ChosenFolder();
}

// ---- TUserDefDataPathChangeDlg -----------------------------------------------------------------

TUserDefDataPathChangeDlg::TUserDefDataPathChangeDlg(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("UserDefDataPathChangeDlg"));
    setWindowTitle(QStringLiteral("Ordner für Datenablage"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint); // no border icons
    auto* v = new QVBoxLayout(this);
    v->addWidget(new QLabel(QStringLiteral("Sie haben den Ordner für die Datenablage geändert."), this));
    v->addWidget(new QLabel(QStringLiteral("Was möchten Sie mit den bestehenden Daten tun?"), this));
    // Builds one answer button. Its click calls done() with the Choice value, which becomes the
    // result of the modal run and does not pass through reject().
    auto add = [&](const char* name, const QString& caption, const QString& hint, int result) {
        auto* b = new QPushButton(caption, this);
        b->setObjectName(QString::fromLatin1(name));
        b->setToolTip(hint);
        b->setAutoDefault(false);
        v->addWidget(b);
        connect(b, &QPushButton::clicked, this, [this, result] { done(result); });
        return b;
    };
    MoveBtn = add("MoveBtn", QStringLiteral("Daten in den neuen Ordner ü&bernehmen"),
                  QStringLiteral("Kopiert alle Datendateien in den neuen Datenordner \nund löscht anschließend die "
                                 "Datendateien und den \nbisherigen Datenordner."),
                  Move);
    CopyBtn = add("CopyBtn", QStringLiteral("Daten in den neuen Ordner &kopieren"),
                  QStringLiteral("Kopiert alle Datendateien in den neuen Datenordner,\nbeläßt die Datendateien im "
                                 "bestehenden Datenordner."),
                  Copy);
    NothingBtn = add("NothingBtn", QStringLiteral("&Nichts"),
                     QStringLiteral("Beläßt die bestehenden Datendateien im bisherigen\nDatenordner. Alle "
                                    "Datendateien werden neu angelegt."),
                     Nothing);
}

// QDialog calls reject() on Esc; the empty body makes that key do nothing.
void TUserDefDataPathChangeDlg::reject() {}

// Ignoring the event keeps the window open when the window system asks it to close.
void TUserDefDataPathChangeDlg::closeEvent(QCloseEvent* event) { event->ignore(); }

int RunDataPathChangeDialog(QWidget* parent, bool formFont) {
    TUserDefDataPathChangeDlg dlg(parent);
    ApplyFormFont(&dlg, formFont);
    const int r = ExecModal(dlg);
    // Move and Copy pass through as 2 and 3. Other results, such as the 0 or 1 of a plain reject
    // or accept, become Nothing, the answer that leaves the existing data where it is.
    return r == TUserDefDataPathChangeDlg::Move || r == TUserDefDataPathChangeDlg::Copy ? r
                                                                                         : TUserDefDataPathChangeDlg::Nothing;
}

} // namespace kalmora
