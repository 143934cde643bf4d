/*
 * Lets the user choose which columns the connection list shows, in what order and how wide. The
 * list box holds captions and checks, while columns_ holds the column records; row k of the one
 * belongs to element k of the other, so add, exchange and the reset change both together. After a
 * change UpdateControls sets the buttons and the width field from the current row, and
 * WidthEditExit carries the field's text back into columns_. The caller's layout is untouched
 * until the dialog is accepted and Result builds a new one.
 */
#include "shell/windows/TConnectionListColsSelectDlg.h"

#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "components/TMyCheckListBox.h"
#include "dialogs/ModalRun.h"
#include "shell/windows/ConnectionColumns.h"

namespace kalmora {

TConnectionListColsSelectDlg::TConnectionListColsSelectDlg(const TCListColArray& layout, QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("ConnectionListColsSelectDlg"));
    setWindowTitle(QStringLiteral("Spalten"));
    auto* main = new QVBoxLayout(this);
    auto* text = new QLabel(QStringLiteral("Markieren Sie die Spalten, die in der Verbindungsliste angezeigt werden "
                                           "sollen. Verwenden Sie \"Nach oben\" und \"Nach unten\", um die "
                                           "Reihenfolge der Spalten zu ändern. Die Spalten Eintrag und Datum werden "
                                           "immer als eindeutige Bezeichnung der Verbindung angezeigt."),
                            this);
    text->setWordWrap(true);
    main->addWidget(text);
    auto* middle = new QHBoxLayout();
    LB = new TMyCheckListBox(this);
    LB->setObjectName(QStringLiteral("LB"));
    middle->addWidget(LB, 1);
    auto* side = new QVBoxLayout();
    auto button = [this, side](const char* name, const QString& caption) {
        auto* b = new QPushButton(caption, this);
        b->setObjectName(QString::fromLatin1(name));
        // Keeps Enter from pressing one of these buttons when it has the focus, as QDialog does
        // with auto-default buttons.
        b->setAutoDefault(false);
        side->addWidget(b);
        return b;
    };
    UpBtn = button("UpBtn", QStringLiteral("Nach &oben"));
    DownBtn = button("DownBtn", QStringLiteral("Nach &unten"));
    ShowBtn = button("ShowBtn", QStringLiteral("A&nzeigen"));
    HideBtn = button("HideBtn", QStringLiteral("&Ausblenden"));
    ResetBtn = button("ResetBtn", QStringLiteral("&Zurücksetzen"));
    side->addStretch(1);
    middle->addLayout(side);
    main->addLayout(middle);
    auto* width = new QHBoxLayout();
    WidthEdit = new QLineEdit(this);
    WidthEdit->setObjectName(QStringLiteral("WidthEdit"));
    WidthEdit->setValidator(new QIntValidator(0, 9999, WidthEdit));
    WidthEdit->setPlaceholderText(QStringLiteral("autom.")); // an empty field: as wide as the texts
    width->addWidget(new QLabel(QStringLiteral("Die Spalte soll"), this));
    width->addWidget(WidthEdit);
    width->addWidget(new QLabel(QStringLiteral("Pixel breit sein."), this));
    width->addStretch(1);
    main->addLayout(width);
    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    OKBtn = new QPushButton(QStringLiteral("OK"), this);
    OKBtn->setObjectName(QStringLiteral("OKBtn"));
    CancelBtn = new QPushButton(QStringLiteral("Abbrechen"), this);
    CancelBtn->setObjectName(QStringLiteral("CancelBtn"));
    buttons->addWidget(OKBtn);
    buttons->addWidget(CancelBtn);
    main->addLayout(buttons);

    // Shown columns come first, in their present order and checked; the types not among them
    // follow in ascending order, unchecked and with default settings. Element 0 is left out
    // because it cannot be moved or hidden. A layout of types 1, 2, 5, 3 gives the rows 2, 5, 3
    // and then 4 and the types after 5.
    for (std::size_t i = 1; i < layout.size(); ++i) add(layout[i], true);
    for (int type = 2; type <= gridcols::kTypes; ++type)
        if (std::none_of(layout.begin() + (layout.empty() ? 0 : 1), layout.end(),
                         [type](const TCListColumn& c) { return c.Col == type; }))
            add(gridcols::DefaultColumn(type), false);
    // Done before the signals are connected, so the controls are set just once, by the call at the
    // end.
    if (LB->Count() > 0) LB->SetItemIndex(0);

    connect(UpBtn, &QPushButton::clicked, this, &TConnectionListColsSelectDlg::UpBtnClick);
    connect(DownBtn, &QPushButton::clicked, this, &TConnectionListColsSelectDlg::DownBtnClick);
    connect(ShowBtn, &QPushButton::clicked, this, &TConnectionListColsSelectDlg::ShowBtnClick);
    connect(HideBtn, &QPushButton::clicked, this, &TConnectionListColsSelectDlg::HideBtnClick);
    connect(ResetBtn, &QPushButton::clicked, this, &TConnectionListColsSelectDlg::ResetBtnClick);
    connect(OKBtn, &QPushButton::clicked, this, [this] {
        // Takes over a width still being typed, so that accepting does not depend on the field
        // having lost the focus before.
        WidthEditExit();
        accept();
    });
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    connect(WidthEdit, &QLineEdit::editingFinished, this, &TConnectionListColsSelectDlg::WidthEditExit);
    connect(LB, &QListWidget::currentRowChanged, this, [this] { UpdateControls(); });
    LB->OnStateChange = [this](int) { UpdateControls(); };
    UpdateControls();
}

void TConnectionListColsSelectDlg::add(const TCListColumn& column, bool checked) {
    LB->Add(QString::fromUtf8(gridcols::Caption(column.Col)));
    LB->SetChecked(LB->Count() - 1, checked);
    columns_.push_back(column);
}

// Both indexes must be valid rows. The current row is not moved along, so the callers set it
// afterwards to keep the same column selected.
void TConnectionListColsSelectDlg::exchange(int a, int b) {
    LB->Exchange(a, b);
    std::swap(columns_[static_cast<std::size_t>(a)], columns_[static_cast<std::size_t>(b)]);
}

// Selects the first row if none is current, so the buttons have a row to act on whenever the list
// is not empty. OK needs at least one checked row. In a list of 5, row 0 disables the up button
// and row 4 the down button.
void TConnectionListColsSelectDlg::UpdateControls() {
    if (LB->ItemIndex() < 0 && LB->Count() > 0) LB->SetItemIndex(0);
    const int i = LB->ItemIndex();
    bool any = false;
    for (int k = 0; k < LB->Count(); ++k) any = any || LB->GetChecked(k);
    OKBtn->setEnabled(any);
    UpBtn->setEnabled(i > 0);
    DownBtn->setEnabled(i >= 0 && i < LB->Count() - 1);
    ShowBtn->setEnabled(i >= 0 && !LB->GetChecked(i));
    HideBtn->setEnabled(i >= 0 && LB->GetChecked(i));
    if (i >= 0) {
        const std::int32_t w = columns_[static_cast<std::size_t>(i)].Width;
        WidthEdit->setText(w > 0 ? QString::number(w) : QString()); // 0 or less: automatic
    }
}

// The bounds are tested here too, not only through the disabled button, because a public call on
// the first row would otherwise exchange it with row -1.
void TConnectionListColsSelectDlg::UpBtnClick() {
    const int i = LB->ItemIndex();
    if (i <= 0) return;
    exchange(i, i - 1);
    LB->SetItemIndex(i - 1);
    UpdateControls();
}

void TConnectionListColsSelectDlg::DownBtnClick() {
    const int i = LB->ItemIndex();
    if (i < 0 || i >= LB->Count() - 1) return;
    exchange(i, i + 1);
    LB->SetItemIndex(i + 1);
    UpdateControls();
}

void TConnectionListColsSelectDlg::ShowBtnClick() {
    if (LB->ItemIndex() >= 0) LB->SetChecked(LB->ItemIndex(), true);
    UpdateControls();
}

void TConnectionListColsSelectDlg::HideBtnClick() {
    if (LB->ItemIndex() >= 0) LB->SetChecked(LB->ItemIndex(), false);
    UpdateControls();
}

// Shows all types from 2 on in ascending order with their default widths. Only the dialog's own
// data changes, so cancelling still keeps the former layout.
void TConnectionListColsSelectDlg::ResetBtnClick() {
    LB->Clear();
    columns_.clear();
    for (int type = 2; type <= gridcols::kTypes; ++type) add(gridcols::DefaultColumn(type), true);
    LB->SetItemIndex(0);
    UpdateControls();
}

// Stores the field's text as the current column's width: "120" gives 120, an empty field -1, and
// text that is no number leaves the old width. A 0 is stored as 0 but shown as an empty field, so
// the next call turns it into -1; both mean automatic.
void TConnectionListColsSelectDlg::WidthEditExit() {
    const int i = LB->ItemIndex();
    if (i < 0) return;
    bool ok = false;
    const QString text = WidthEdit->text().trimmed();
    const double w = text.toDouble(&ok);
    if (text.isEmpty())
        columns_[static_cast<std::size_t>(i)].Width = -1; // automatic
    else if (ok)
        columns_[static_cast<std::size_t>(i)].Width = static_cast<std::int32_t>(std::lround(w));
}

// Puts the first column of the original in front with its settings, or the default for type 1 if
// the original is empty, and adds the checked rows in list order. From 1, 2, 5, moving 5 above 2
// and hiding 2 gives 1, 5.
TCListColArray TConnectionListColsSelectDlg::Result(const TCListColArray& original) const {
    TCListColArray out;
    out.push_back(original.empty() ? gridcols::DefaultColumn(1) : original.front());
    for (int k = 0; k < LB->Count(); ++k)
        if (LB->GetChecked(k)) out.push_back(columns_[static_cast<std::size_t>(k)]);
    return out;
}

// Returns true and replaces the layout only after OK; on cancelling, the caller's layout stays as
// it was.
bool ChooseListColumns(TCListColArray& layout, QWidget* parent) {
    TConnectionListColsSelectDlg dlg(layout, parent);
    if (ExecModal(dlg) != QDialog::Accepted) return false;
    layout = dlg.Result(layout);
    return true;
}

} // namespace kalmora
