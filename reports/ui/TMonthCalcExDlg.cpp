/*
 * Lets the user pick what a bill covers, ticked months of one year or a range of days, and turns
 * the pick into a PeriodRequest. BillChoice fills the user, month and year combos it is given; its
 * Extended copies the months and years into a modal TMonthCalcExDlg and, after OK, adds the
 * dialog's values to the window's own request. In the dialog two radio buttons decide which group
 * of controls is enabled, and accept checks dates only for the range. Entry 0 of the user combo
 * stands for all users, so the rights checks take only higher indexes for a single user.
 */
#include "reports/ui/TMonthCalcExDlg.h"

#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <tuple>

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>

#include "dialogs/FormTools.h"
#include "dialogs/MaskedEdit.h"
#include "dialogs/ModalRun.h"
#include "engine/TCalcFileIO.h"
#include "settings/TIniEntries.h"

namespace kalmora {

TMonthCalcExDlg::TMonthCalcExDlg(IMessages* messages, char dateSeparator, QWidget* parent)
    : QDialog(parent), messages_(messages), sep_(dateSeparator) {
    setObjectName(QStringLiteral("TMonthCalcExDlg"));
    setWindowTitle(QStringLiteral("Erweiterte Monatsabrechnung"));
    auto named = [](QWidget* w, const char* name) {
        w->setObjectName(QString::fromLatin1(name));
        return w;
    };
    RadioButton1 = new QRadioButton(QStringLiteral(" Abrechnung über &mehrere Abrechnungsmonate "), this);
    RadioButton2 = new QRadioButton(QStringLiteral(" Abrechnung für den folgenden &Bereich (kann sehr lange dauern!)"), this);
    YearsComboBox = new QComboBox(this);
    YearsComboBox->setEditable(true);
    MonthCheckList = new QListWidget(this);
    DateFrom = new QLineEdit(this);
    DateTo = new QLineEdit(this);
    Label1 = new QLabel(QStringLiteral("Datum &vom:"), this);
    Label2 = new QLabel(QStringLiteral("Abrechnungsmonate"), this);
    Label3 = new QLabel(QStringLiteral("Abrechnungsjahr"), this);
    Label4 = new QLabel(QStringLiteral("Datum &bis:"), this);
    Label5 = new QLabel(QStringLiteral("Es können Monatsabrechnungen für verschiedene Perioden erstellt werden. Alle monatl. "
                                       "Pauschalbeträge werden in die Berechnung einbezogen, egal ob sie in dem jeweiligen "
                                       "Monat aufgetreten sind oder nicht!"),
                        this);
    Label5->setWordWrap(true);
    OKBtn = new QPushButton(QStringLiteral("Abrechnung &zeigen"), this);
    CancelBtn = new QPushButton(QStringLiteral("Abbrechen"), this);
    named(RadioButton1, "RadioButton1");
    named(RadioButton2, "RadioButton2");
    named(YearsComboBox, "YearsComboBox");
    named(MonthCheckList, "MonthCheckList");
    named(DateFrom, "DateFrom");
    named(DateTo, "DateTo");
    named(OKBtn, "OKBtn");
    named(CancelBtn, "CancelBtn");
    Label1->setBuddy(DateFrom);
    Label4->setBuddy(DateTo);
    // The masks get the same separator that DateExit and accept pass to ReadDateText; the two have
    // to agree.
    SetDateMask(DateFrom, sep_);
    SetDateMask(DateTo, sep_);

    auto* grid = new QGridLayout;
    grid->addWidget(RadioButton1, 0, 0, 1, 2);
    grid->addWidget(Label3, 1, 0);
    grid->addWidget(YearsComboBox, 1, 1);
    grid->addWidget(Label2, 2, 0);
    grid->addWidget(MonthCheckList, 2, 1);
    grid->addWidget(RadioButton2, 3, 0, 1, 2);
    grid->addWidget(Label1, 4, 0);
    grid->addWidget(DateFrom, 4, 1);
    grid->addWidget(Label4, 5, 0);
    grid->addWidget(DateTo, 5, 1);
    grid->addWidget(Label5, 6, 0, 1, 2);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(OKBtn);
    buttons->addWidget(CancelBtn);
    auto* all = new QVBoxLayout(this);
    all->addLayout(grid);
    all->addLayout(buttons);

    OKBtn->setDefault(true);
    // accept is virtual, so this pointer to QDialog::accept still runs the override below with its
    // date checks.
    connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    connect(RadioButton1, &QRadioButton::clicked, this, [this] { RadioButton1Click(); });
    connect(RadioButton2, &QRadioButton::clicked, this, [this] { RadioButton2Click(); });
    // editingFinished comes on Return or when the focus leaves, so a half-typed year such as "20"
    // is not replaced while the user is still typing.
    connect(YearsComboBox->lineEdit(), &QLineEdit::editingFinished, this, [this] { YearsComboBoxChange(); });
    auto* enter = new EnterKeyFilter(this);
    for (QWidget* w : std::initializer_list<QWidget*>{RadioButton1, RadioButton2, YearsComboBox, MonthCheckList})
        enter->watch(w);
    for (QLineEdit* e : {DateFrom, DateTo}) {
        enter->watch(e);
        e->installEventFilter(this);
    }
    // setChecked emits no clicked signal, so the handler is called by hand to bring the enabled
    // states in line with the button.
    RadioButton1->setChecked(true);
    RadioButton1Click();
}

// Both lists are cleared first, so a second call replaces the entries. The combo is editable, so
// `year` appears in its edit even when the list lacks it. The order of `months` must be kept,
// because Ticks takes row i for billing month i + 1.
void TMonthCalcExDlg::SetLists(const QStringList& years, const QStringList& months, const QString& year) {
    YearsComboBox->clear();
    QStringList sorted = years;
    sorted.sort();
    YearsComboBox->addItems(sorted);
    YearsComboBox->setCurrentText(year);
    MonthCheckList->clear();
    for (const QString& m : months) {
        // The constructor appends the item to the list, which then owns it. Setting a check state
        // is what makes the check box appear.
        auto* item = new QListWidgetItem(m, MonthCheckList);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Unchecked);
    }
}

bool TMonthCalcExDlg::SeveralMonths() const { return RadioButton1->isChecked(); }

// Both bounds matter: the array ends at 12 and the list may be shorter. Ticks on rows 0 and 2 set
// elements 0 and 2, the first and third billing months.
std::array<bool, 12> TMonthCalcExDlg::Ticks() const {
    std::array<bool, 12> ticks{};
    for (int i = 0; i < 12 && i < MonthCheckList->count(); ++i)
        ticks[static_cast<std::size_t>(i)] = MonthCheckList->item(i)->checkState() == Qt::Checked;
    return ticks;
}

// The year combo is enabled before it gets the focus, since a disabled widget cannot take it. The
// date edits keep their text, and eventFilter does not check them while they are disabled.
void TMonthCalcExDlg::RadioButton1Click() {
    RadioButton1->setChecked(true);
    for (QWidget* w : std::initializer_list<QWidget*>{DateFrom, DateTo, Label1, Label4}) w->setEnabled(false);
    for (QWidget* w : std::initializer_list<QWidget*>{MonthCheckList, Label3, YearsComboBox, Label2}) w->setEnabled(true);
    YearsComboBox->setFocus();
}

void TMonthCalcExDlg::RadioButton2Click() {
    RadioButton2->setChecked(true);
    for (QWidget* w : std::initializer_list<QWidget*>{MonthCheckList, Label3, YearsComboBox, Label2}) w->setEnabled(false);
    for (QWidget* w : std::initializer_list<QWidget*>{DateFrom, DateTo, Label1, Label4}) w->setEnabled(true);
    DateFrom->setFocus();
}

// A year that is not in the list falls back to the first entry, the lowest after the sort: with
// 2022, 2023 and 2024, typing 1999 gives 2022. An empty list accepts whatever was typed.
void TMonthCalcExDlg::YearsComboBoxChange() {
    if (YearsComboBox->count() > 0 && YearsComboBox->findText(YearsComboBox->currentText()) < 0)
        YearsComboBox->setCurrentIndex(0), YearsComboBox->setEditText(YearsComboBox->itemText(0));
}

// Without a message service the text is dropped, but the callers refuse the input all the same.
void TMonthCalcExDlg::error(const QString& text) {
    if (messages_) messages_->ProgMsgBox(text.toStdString(), "", 0, 2);
}

// A valid date is written back in the form DateText gives it; an invalid one stays as typed for
// correction. With '.' as separator the message asks for TT.MM.JJJJ.
bool TMonthCalcExDlg::DateExit(QLineEdit* edit) {
    int d = 0, m = 0, y = 0;
    if (ReadDateText(MaskedText(edit), sep_, d, m, y)) {
        edit->setText(DateText(d, m, y, sep_));
        return true;
    }
    const QString s{QChar(sep_)};
    checking_ = true; // the message takes the focus: no second check meanwhile
    error(QStringLiteral("Ungültiges Datum. Datum in der Form TT") + s + "MM" + s + "JJJJ angeben.");
    checking_ = false;
    edit->setFocus();
    return false;
}

// Only watches the focus leaving: the event goes on to the base class, so the edit still handles
// it.
bool TMonthCalcExDlg::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusOut && !checking_ && (watched == DateFrom || watched == DateTo)) {
        auto* edit = static_cast<QLineEdit*>(watched);
        if (edit->isEnabled()) DateExit(edit);
    }
    return QDialog::eventFilter(watched, event);
}

// Returning without QDialog::accept keeps the dialog open. The months choice is not checked, so a
// caller may receive twelve unticked months.
void TMonthCalcExDlg::accept() {
    if (RadioButton2->isChecked()) {
        for (QLineEdit* e : {DateFrom, DateTo})
            if (MaskedText(e).trimmed().size() != e->maxLength()) {
                error(QStringLiteral("Bitte geben Sie die Daten korrekt ein!"));
                return;
            }
        int d1, m1, y1, d2, m2, y2;
        if (!ReadDateText(MaskedText(DateFrom), sep_, d1, m1, y1) || !ReadDateText(MaskedText(DateTo), sep_, d2, m2, y2)) {
            error(QStringLiteral("Bitte geben Sie die Daten korrekt ein!"));
            return;
        }
        // Year, month and day are compared in that order. From 31.01.2024 to 01.02.2024 passes
        // because month 2 follows month 1, although day 1 is below day 31. Equal dates pass too,
        // as a range of one day.
        if (std::tie(y2, m2, d2) < std::tie(y1, m1, d1)) {
            error(QStringLiteral("Das Datum im Feld \"Datum bis:\" liegt vor dem Datum im Feld \"Datum vom:\""));
            return;
        }
    }
    QDialog::accept();
}

// ---- the choice of both bill windows --------------------------------------------------------------

namespace {
// Reads the bytes as UTF-8, the encoding toStdString writes in Request, so names survive the round
// trip.
QString choiceText(const std::string& s) { return QString::fromStdString(s); }
} // namespace

// Appends without clearing, so the combos must be empty. The all-users entry has to go in first,
// because SelectUser, CheckUser and Permitted rely on its index 0.
void BillChoice::Fill(const reports::ReportContext& ctx, const char* allUsersText) const {
    Users->addItem(QString::fromUtf8(allUsersText));
    if (ctx.Engine) {
        std::vector<std::string> names;
        ctx.Engine->GetUserNames(names);
        for (const auto& n : names) Users->addItem(choiceText(n));
    }
    for (const auto& m : ctx.MonthNames) Months->addItem(choiceText(m));
    QStringList years;
    for (const auto& y : ctx.Years) years << choiceText(y);
    years.sort();
    Years->addItems(years);
    SelectUser(choiceText(ctx.LoggedOnUser));
    // ShownMonth counts from 1: 12 selects row 11, and 0 is raised to row 0. The inner max keeps
    // the upper bound from dropping to -1 on an empty list, as std::clamp needs low <= high.
    Months->setCurrentIndex(std::clamp(ctx.ShownMonth - 1, 0, std::max(0, Months->count() - 1)));
    Years->setCurrentIndex(std::max(0, Years->findText(choiceText(ctx.ShownYear))));
}

// The user list includes the all-users entry, so UserIndex fits it unshifted; -1 means no user is
// chosen. Month is 0 without a selected month, and Year is 0 when the text is no number.
reports::PeriodRequest BillChoice::Request() const {
    reports::PeriodRequest r;
    for (int i = 0; i < Users->count(); ++i) r.Users.push_back(Users->itemText(i).toStdString());
    r.UserIndex = Users->currentIndex();
    r.Month = Months->currentIndex() + 1;
    r.Year = Years->currentText().toInt();
    r.MonthText = Months->currentText().toStdString();
    r.YearText = Years->currentText().toStdString();
    return r;
}

void BillChoice::SelectUser(const QString& user) const {
    // Never the all-users entry in place of a user the list lacks.
    const int at = Users->findText(user);
    // An absent user gives -1, and a user named like the all-users entry finds index 0; both end
    // without a selection.
    Users->setCurrentIndex(at > 0 ? at : -1);
}

// The own entry is tested first, so the rights question, which may show a message, is not asked
// for it.
void BillChoice::CheckUser(const reports::ReportContext& ctx) const {
    if (Users->currentIndex() > 0 && Users->currentText() == choiceText(ctx.LoggedOnUser)) return;
    if (ctx.Program.CheckUserRight(3)) return;
    SelectUser(choiceText(ctx.LoggedOnUser));
}

// Asked before a bill is made, since code can also change the selection without CheckUser running.
// Even with the right, an empty selection (-1) is refused.
bool BillChoice::Permitted(const reports::ReportContext& ctx) const {
    if (Users->currentIndex() > 0 && Users->currentText() == choiceText(ctx.LoggedOnUser)) return true;
    return ctx.Program.CheckUserRight(3) && Users->currentIndex() >= 0;
}

std::optional<reports::PeriodRequest> BillChoice::Extended(const reports::ReportContext& ctx, QWidget* parent,
                                                           const std::function<int(TMonthCalcExDlg&)>& run) const {
    if (!ctx.Engine) return std::nullopt;
    TMonthCalcExDlg dlg(ctx.Services.messages, ctx.Engine->Locale.DateSeparator, parent);
    if (ctx.Ini) ApplyFormFont(&dlg, *ctx.Ini);
    QStringList years, months;
    for (int i = 0; i < Years->count(); ++i) years << Years->itemText(i);
    for (int i = 0; i < Months->count(); ++i) months << Months->itemText(i);
    dlg.SetLists(years, months, Years->currentText());
    const int result = run ? run(dlg) : ExecModal(dlg);
    if (result != QDialog::Accepted) return std::nullopt;
    // The window's request supplies the users and the chosen index. Its Month and Year stay beside
    // the dialog's values: with 2024 in the window and 2023 in the dialog, Year is 2024 and
    // TickYear 2023.
    reports::PeriodRequest r = Request();
    if (dlg.SeveralMonths()) {
        r.What = reports::PeriodRequest::Kind::SeveralMonths;
        r.Ticks = dlg.Ticks();
        r.TickYear = dlg.YearsComboBox->currentText().toInt();
    } else {
        r.What = reports::PeriodRequest::Kind::DateRange;
        r.DateFrom = MaskedText(dlg.DateFrom).toStdString();
        r.DateTo = MaskedText(dlg.DateTo).toStdString();
    }
    return r;
}

// Warns only at exactly 640 x 480. A frame of 632 x 453 fits and stays silent, while one 700 wide
// sets off the message.
void WarnWhenScreenTooSmall(QWidget* window, const reports::ReportContext& ctx) {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (screen && screen->size() == QSize(640, 480) && ctx.Ini && ctx.Ini->ExtendedCfg.SCREENDIMCHECK &&
        (window->frameGeometry().width() > 640 || window->frameGeometry().height() > 480) && ctx.Services.messages)
        ctx.Services.messages->ProgMsgBox(
            "Dieses Fenster wird nicht komplett auf Ihren Bildschirm passen!\nKalmora sollte mit einer "
            "Bildschirmauflösung von minimal 800x600 Punkten genutzt werden.",
            "Bildschirmauflösung zu niedrig!", 3, 2);
}

} // namespace kalmora
