/*
 * Edits the user's program list through two dialogs: one shows the list, the other the properties
 * of a single entry. The list dialog works directly on the caller's vector, so a confirmed change
 * is in it at once and closing the window takes nothing back. Each row carries the index of its
 * entry, and adding, changing and deleting all keep these indices in step with the vector. New and
 * changed entries pass through runProperties as copies, which reach the vector only after
 * confirmation.
 */
#include "shell/windows/ProgramsDlgs.h"

#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "components/ColumnFit.h"
#include "components/Panels.h"
#include "dialogs/MaskedEdit.h"
#include "dialogs/ModalRun.h"
#include "platform/qt/QtText.h"
#include "settings/Services.h"

namespace kalmora {

// ---- properties ---------------------------------------------------------------------------------

TProgramEditPropertiesDlg::TProgramEditPropertiesDlg(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("ProgramEditPropertiesDlg"));
    setWindowTitle(QStringLiteral("Programmeigenschaften"));
    auto* page = new QWidget;
    DescrEdit = new QLineEdit(page);
    DescrEdit->setObjectName(QStringLiteral("DescrEdit"));
    CMDLineEdit = new QLineEdit(page);
    CMDLineEdit->setObjectName(QStringLiteral("CMDLineEdit"));
    auto* browse = new TMySpeedButton(page);
    browse->setObjectName(QStringLiteral("BrowseBtn"));
    browse->setText(QStringLiteral("..."));
    browse->setToolTip(QStringLiteral("Programm suchen."));
    ParamsEdit = new QLineEdit(page);
    ParamsEdit->setObjectName(QStringLiteral("ParamsEdit"));
    ShowCB = new QComboBox(page);
    ShowCB->setObjectName(QStringLiteral("ShowCB"));
    // The order is fixed by SetEntry and Entry, which translate positions 0, 1, 2 to the stored
    // values 1, 2, 3.
    ShowCB->addItems({QStringLiteral("Normal"), QStringLiteral("Minimiert"), QStringLiteral("Maximiert")});
    ShowCB->setCurrentIndex(0);
    auto* command = new QHBoxLayout;
    command->addWidget(CMDLineEdit, 1);
    command->addWidget(browse);
    auto* form = new QFormLayout(page);
    form->addRow(QStringLiteral("Bezeichnung für das Menü:"), DescrEdit);
    form->addRow(QStringLiteral("Befehlszeile:"), command);
    form->addRow(QStringLiteral("Kommandozeilenparameter:"), ParamsEdit);
    form->addRow(QStringLiteral("Anzeigen:"), ShowCB);
    auto* tabs = new QTabWidget(this);
    tabs->addTab(page, QStringLiteral("Eigenschaften"));

    OKBtn = new QPushButton(QStringLiteral("OK"), this);
    OKBtn->setObjectName(QStringLiteral("OKBtn"));
    OKBtn->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("Abbrechen"), this);
    cancel->setObjectName(QStringLiteral("CancelBtn"));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(OKBtn);
    buttons->addWidget(cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(tabs);
    layout->addLayout(buttons);

    auto* enter = new EnterKeyFilter(this);
    for (QWidget* w : {static_cast<QWidget*>(DescrEdit), static_cast<QWidget*>(CMDLineEdit),
                       static_cast<QWidget*>(ParamsEdit)})
        enter->watch(w);
    // Watching the text rather than the keys also catches changes made by SetEntry and
    // BrowseClick.
    for (QLineEdit* e : {DescrEdit, CMDLineEdit, ParamsEdit})
        QObject::connect(e, &QLineEdit::textChanged, this, [this] { UpdateOk(); });
    QObject::connect(browse, &QToolButton::clicked, this, [this] { BrowseClick(); });
    QObject::connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
    QObject::connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // The fields start empty, so this first call disables OK.
    UpdateOk();
}

// An entry needs a menu text and a command line; parameters may be empty. Blanks are not trimmed,
// so a single space counts as text.
void TProgramEditPropertiesDlg::UpdateOk() {
    OKBtn->setEnabled(!DescrEdit->text().isEmpty() && !CMDLineEdit->text().isEmpty());
}

void TProgramEditPropertiesDlg::SetEntry(const TProgramEntry& entry) {
    DescrEdit->setText(toQ(entry.Description));
    CMDLineEdit->setText(toQ(entry.CommandLine));
    ParamsEdit->setText(toQ(entry.Parameters));
    // Stored 2 selects "Minimiert" and 3 "Maximiert"; any other value, such as 0, falls back to
    // "Normal".
    ShowCB->setCurrentIndex(entry.Show == 2 ? 1 : entry.Show == 3 ? 2 : 0);
}

TProgramEntry TProgramEditPropertiesDlg::Entry() const {
    TProgramEntry e;
    e.Description = fromQ(DescrEdit->text());
    e.CommandLine = fromQ(CMDLineEdit->text());
    e.Parameters = fromQ(ParamsEdit->text());
    // The reverse of SetEntry: position 2 becomes 3. A stored value outside 1 to 3 therefore comes
    // back as 1 once the dialog is confirmed unchanged.
    e.Show = ShowCB->currentIndex() + 1;
    return e;
}

void TProgramEditPropertiesDlg::BrowseClick() {
    QString file;
    // A path from this function is taken as it is; the check for an executable belongs to the file
    // dialog branch.
    if (chooseFile) {
        file = chooseFile(CMDLineEdit->text());
    } else {
        // Only an existing executable file is a program.
        for (;;) {
            file = QFileDialog::getOpenFileName(this, QStringLiteral("Programm suchen"), CMDLineEdit->text(),
                                                QStringLiteral("Programme (*);;Alle Dateien (*)"));
            // Choosing a file that cannot be executed opens the file dialog again; the loop ends
            // with an executable or with the empty name that cancelling returns.
            if (file.isEmpty() || QFileInfo(file).isExecutable()) break;
        }
    }
    if (file.isEmpty()) return;
    CMDLineEdit->setText(file);
    // Suggests a menu text but never overwrites one already entered. The name loses its folder and
    // last suffix: "/opt/tools/backup.sh" gives "backup".
    if (DescrEdit->text().isEmpty()) DescrEdit->setText(QFileInfo(file).completeBaseName());
}

// ---- the list -----------------------------------------------------------------------------------

TProgramsEditDlg::TProgramsEditDlg(std::vector<TProgramEntry>& programs, IMessages& messages, QWidget* parent)
    : QDialog(parent), programs_(programs), messages_(messages) {
    // The vector and the message service are held by reference, so both must outlive the dialog.
    setObjectName(QStringLiteral("ProgramsEditDlg"));
    setWindowTitle(QStringLiteral("Programme verwalten"));
    LV = new QTreeWidget(this);
    LV->setObjectName(QStringLiteral("LV"));
    LV->setRootIsDecorated(false);
    LV->setSelectionBehavior(QAbstractItemView::SelectRows);
    LV->setEditTriggers(QAbstractItemView::NoEditTriggers);
    LV->setHeaderLabels({QStringLiteral("Beschreibung"), QStringLiteral("Programm"), QStringLiteral("Parameter")});
    LV->setMouseTracking(true);
    for (std::size_t i = 0; i < programs_.size(); ++i) {
        auto* row = new QTreeWidgetItem(LV);
        // The index ties the row to its entry; ChangeClick and DeleteClick find the entry by it,
        // not by the row's position.
        row->setData(0, Qt::UserRole, static_cast<int>(i));
        fillRow(row, programs_[i]);
    }
    // Needed for an empty list, where no fillRow call has fitted the columns.
    fitColumns();

    auto* newBtn = new QPushButton(QStringLiteral("Neu"), this);
    newBtn->setObjectName(QStringLiteral("NewBtn"));
    newBtn->setToolTip(QStringLiteral("Neues Programm."));
    changeBtn_ = new QPushButton(QStringLiteral("Ändern"), this);
    changeBtn_->setObjectName(QStringLiteral("ChangeBtn"));
    changeBtn_->setToolTip(QStringLiteral("Programm ändern."));
    deleteBtn_ = new QPushButton(QStringLiteral("Löschen"), this);
    deleteBtn_->setObjectName(QStringLiteral("DeleteBtn"));
    deleteBtn_->setToolTip(QStringLiteral("Programm löschen"));
    auto* closeBtn = new QPushButton(QStringLiteral("Schließen"), this);
    closeBtn->setObjectName(QStringLiteral("CloseBtn"));
    // The head above the list holds the three commands on a panel with a line along its bottom.
    auto* head = new TPanelEx(this);
    head->setObjectName(QStringLiteral("HeadPanel"));
    head->SetLines(false, true, false, false, false, false);
    auto* commands = new QHBoxLayout(head);
    commands->setContentsMargins(6, 4, 6, 6);
    for (QPushButton* b : {newBtn, changeBtn_, deleteBtn_}) commands->addWidget(b);
    commands->addStretch(1);
    auto* bottom = new QHBoxLayout;
    bottom->setContentsMargins(9, 0, 9, 9);
    bottom->addStretch(1);
    bottom->addWidget(closeBtn);
    auto* body = new QVBoxLayout;
    body->setContentsMargins(9, 0, 9, 0);
    body->addWidget(LV, 1);
    auto* layout = new QVBoxLayout(this);
    // No outer margin, so that the head panel and its line reach the window's edges; the list and
    // the bottom row bring their own margins.
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(head);
    layout->addLayout(body, 1);
    layout->addLayout(bottom);

    QObject::connect(newBtn, &QPushButton::clicked, this, [this] { NewClick(); });
    QObject::connect(changeBtn_, &QPushButton::clicked, this, [this] { ChangeClick(); });
    QObject::connect(deleteBtn_, &QPushButton::clicked, this, [this] { DeleteClick(); });
    // Closing as a rejection loses nothing, as the edits are already in the vector; the caller
    // goes by Changed, not by the dialog's result.
    QObject::connect(closeBtn, &QPushButton::clicked, this, &QDialog::reject);
    QObject::connect(LV, &QTreeWidget::itemSelectionChanged, this, [this] { updateButtons(); });
    QObject::connect(LV, &QTreeWidget::itemDoubleClicked, this, [this] { ChangeClick(); });
    // The list gets key presses before the dialog does, so they have to be caught at the list
    // itself.
    LV->installEventFilter(this);
    updateButtons();
}

void TProgramsEditDlg::fillRow(QTreeWidgetItem* row, const TProgramEntry& entry) {
    row->setText(0, toQ(entry.Description));
    row->setText(1, toQ(entry.CommandLine));
    row->setText(2, toQ(entry.Parameters));
    // A new text may need a wider column, so each filled row fits the columns again.
    fitColumns();
}

void TProgramsEditDlg::fitColumns() {
    // Each column as wide as its caption and texts need, never narrower than it starts; the
    // window grows until the list shows them all.
    FitWindowToColumns(*this, *LV, {150, 190, 100});
}

void TProgramsEditDlg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // The fits in the constructor ran before the layout existed; this one measures the dialog as
    // it is laid out.
    fitColumns();
}

void TProgramsEditDlg::updateButtons() {
    // The current row need not be selected: Ctrl+click can take the selection away and leave the
    // row current. Both are checked, so that the buttons do not act on a row that is not
    // highlighted.
    const bool selected = LV->currentItem() && LV->currentItem()->isSelected();
    changeBtn_->setEnabled(selected);
    deleteBtn_->setEnabled(selected);
}

// Returns true only for a confirmed entry. When the built-in dialog is cancelled, the entry keeps
// its old values; a `properties` function replaces that dialog entirely.
bool TProgramsEditDlg::runProperties(TProgramEntry& entry, bool isNew) {
    if (properties) return properties(entry, isNew);
    TProgramEditPropertiesDlg dialog(this);
    dialog.SetEntry(entry);
    if (ExecModal(dialog) != QDialog::Accepted) return false;
    entry = dialog.Entry();
    return true;
}

void TProgramsEditDlg::NewClick() {
    TProgramEntry entry;
    if (!runProperties(entry, true)) return;
    // The entry is appended first, so that size() - 1 is its index. The row also goes to the end
    // of the list, and no other index changes.
    programs_.push_back(entry);
    auto* row = new QTreeWidgetItem(LV);
    row->setData(0, Qt::UserRole, static_cast<int>(programs_.size() - 1));
    fillRow(row, entry);
    Changed = true;
}

void TProgramsEditDlg::ChangeClick() {
    QTreeWidgetItem* row = LV->currentItem();
    // Double click and Enter get here without the button, so its enabled state is no protection
    // and the selection is checked again.
    if (!row || !row->isSelected()) return;
    const auto index = static_cast<std::size_t>(row->data(0, Qt::UserRole).toInt());
    // Also catches a negative index, which becomes a huge number when cast to size_t.
    if (index >= programs_.size()) return;
    // Works on a copy, so that a cancelled dialog leaves the stored entry alone.
    TProgramEntry entry = programs_[index];
    if (!runProperties(entry, false)) return;
    programs_[index] = entry;
    fillRow(row, entry);
    Changed = true;
}

void TProgramsEditDlg::DeleteClick() {
    QTreeWidgetItem* row = LV->currentItem();
    if (!row || !row->isSelected()) return;
    const auto index = static_cast<std::size_t>(row->data(0, Qt::UserRole).toInt());
    if (index >= programs_.size()) return;
    const std::string question =
        "Möchten Sie das Programm \"" + programs_[index].Description + "\" wirklich löschen?";
    // Any answer but Yes, including closing the box, keeps the program.
    if (messages_.ProgMsgBox(question, "", mkBestaetigung, mbYesNo) != mrYes) return;
    programs_.erase(programs_.begin() + static_cast<std::ptrdiff_t>(index));
    // Deleting the item also takes it out of the list widget; `row` must not be used after this.
    delete row;
    // The rows after it stand for the entries one place up.
    for (int i = 0; i < LV->topLevelItemCount(); ++i) {
        // With four entries and index 1 deleted, the rows holding 2 and 3 now get 1 and 2. Without
        // this step they would change or delete the wrong entry.
        QTreeWidgetItem* r = LV->topLevelItem(i);
        const int at = r->data(0, Qt::UserRole).toInt();
        if (at > static_cast<int>(index)) r->setData(0, Qt::UserRole, at - 1);
    }
    Changed = true;
    // Deleting may leave another row current or none, so the buttons are set afresh.
    updateButtons();
}

bool TProgramsEditDlg::eventFilter(QObject* watched, QEvent* event) {
    // Keys of the list: Enter changes, Delete deletes and Insert adds, each with a row selected.
    if (watched != LV || event->type() != QEvent::KeyPress) return QDialog::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    const bool selected = LV->currentItem() && LV->currentItem()->isSelected();
    // Enter on the number pad arrives with KeypadModifier, so that one is let through.
    // Combinations with Ctrl, Shift or Alt stay with the list.
    if (key->modifiers() != Qt::NoModifier && key->modifiers() != Qt::KeypadModifier) return false;
    switch (key->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (selected) ChangeClick();
        // With a row selected the key is used up, so Enter does not also reach the list or a
        // default button of the dialog. Otherwise it goes on to the list.
        return selected;
    case Qt::Key_Delete:
        if (selected) DeleteClick();
        // Used up even when nothing is selected, so the list never sees the key.
        return true;
    case Qt::Key_Insert:
        if (selected) NewClick();
        return true;
    default:
        return false;
    }
}

} // namespace kalmora
