/*
 * Lets the user edit twelve pairs of day-and-month dates in masked text fields, each pair with a
 * day count that is derived from it. The text in the fields is the only copy of the data:
 * SetPeriods writes it, and saving, day counting and reading back parse it again through read. An
 * event filter notices when a field is left; a date field then refreshes its row's day count,
 * while a day field moves one of the two dates. Call Periods or DayMonths after acceptance,
 * because an unreadable field silently becomes a default DayMonth there.
 */
#include "dialogs/TPeriodsDlg.h"

#include <QEvent>
#include <QGridLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "dialogs/FieldKeys.h"
#include "dialogs/ProgMsgBox.h"
#include "settings/Services.h"
#include "settings/GermanNames.h"

namespace kalmora {

// Builds the widgets by hand and parents them to the dialog, which deletes them. The separator is
// fixed here for the lifetime of the dialog, since the masks, the blank text and each date written
// later have to agree on it.
TPeriodsDlg::TPeriodsDlg(IMessages* messages, char dateSeparator, QWidget* parent)
    : QDialog(parent), messages_(messages), sep_(dateSeparator) {
    setObjectName(QStringLiteral("PeriodsDlg"));
    setWindowTitle(QStringLiteral("Abrechnungsperioden"));
    auto* layout = new QVBoxLayout(this);
    auto* hint = new QLabel(QStringLiteral("Sie sollten die Abrechnungsperioden in Übereinstimmung mit Ihrer "
                                           "Telefonrechnung oder Providerabrechnung angeben."),
                            this);
    hint->setWordWrap(true);
    layout->addWidget(hint);
    auto* grid = new QGridLayout();
    const char* heads[] = {"Monat", "vom", "bis", "Tage"};
    for (int c = 0; c < 4; ++c) grid->addWidget(new QLabel(QString::fromUtf8(heads[c]), this), 0, c);
    const QString sep(QChar::fromLatin1(sep_));
    // The part after the semicolon makes a space the mask's blank character. With '.' as separator
    // the mask is "99.99.; " and an untouched field shows "  .  .", the text that blank() builds.
    const QString mask = QStringLiteral("99") + sep + QStringLiteral("99") + sep + QStringLiteral("; ");
    // Grid row 0 holds the headings, so month index m sits in row m + 1. The object names also
    // count from 1: January has Date1, Date1t and Int1.
    for (int m = 0; m < 12; ++m) {
        RowFields& row = Rows[static_cast<std::size_t>(m)];
        grid->addWidget(new QLabel(QString::fromUtf8(kGermanMonthNames[static_cast<std::size_t>(m)]), this), m + 1, 0);
        row.Start = new QLineEdit(this);
        row.End = new QLineEdit(this);
        row.Days = new QLineEdit(this);
        row.Start->setObjectName(QStringLiteral("Date%1").arg(m + 1));
        row.End->setObjectName(QStringLiteral("Date%1t").arg(m + 1));
        row.Days->setObjectName(QStringLiteral("Int%1").arg(m + 1));
        for (QLineEdit* e : {row.Start, row.End}) {
            e->setInputMask(mask);
            // The filter is what triggers FieldExit and IntExit; without it, leaving a field would
            // neither check nor recalculate anything.
            e->installEventFilter(this);
            EnterMovesFocus(e);
        }
        // The validator limits what can be typed to 0..999; a count set with setText by UpdateDays
        // does not pass through it.
        row.Days->setValidator(new QIntValidator(0, 999, row.Days));
        row.Days->setFocusPolicy(Qt::ClickFocus); // skipped by Tab
        row.Days->installEventFilter(this);
        EnterMovesFocus(row.Days);
        grid->addWidget(row.Start, m + 1, 1);
        grid->addWidget(row.End, m + 1, 2);
        grid->addWidget(row.Days, m + 1, 3);
    }
    layout->addLayout(grid);
    auto* warn = new QLabel(QStringLiteral("Beachten Sie! Wenn Sie Änderungen vornehmen, sollten Sie den Datenbestand "
                                           "danach prüfen lassen, ansonsten könnten die Verbindungsinformationen und "
                                           "Budgetangaben falsch sein!"),
                            this);
    warn->setWordWrap(true);
    layout->addWidget(warn);
    auto* buttons = new QHBoxLayout();
    SaveBtn = new QPushButton(QStringLiteral("Speichern"), this);
    SaveBtn->setObjectName(QStringLiteral("SaveBtn"));
    CancelBtn = new QPushButton(QStringLiteral("Abbrechen"), this);
    CancelBtn->setObjectName(QStringLiteral("CancelBtn"));
    DefaultBtn = new QPushButton(QStringLiteral("&Standardwerte"), this);
    DefaultBtn->setObjectName(QStringLiteral("DefaultBtn"));
    for (QPushButton* b : {SaveBtn, CancelBtn, DefaultBtn}) {
        // An auto-default button would be clicked by Enter while a field has the focus, but Enter
        // is meant to move between the fields here.
        b->setAutoDefault(false);
        buttons->addWidget(b);
    }
    layout->addLayout(buttons);
    // Tab order: start, end of each month, then the buttons.
    QWidget* previous = nullptr;
    // Chains start and end of each row to the next row; previous is null just for the very first
    // field and afterwards holds December's end field, from which the chain goes on to the
    // buttons.
    for (const RowFields& row : Rows)
        for (QWidget* w : {static_cast<QWidget*>(row.Start), static_cast<QWidget*>(row.End)}) {
            if (previous) setTabOrder(previous, w);
            previous = w;
        }
    setTabOrder(previous, SaveBtn);
    setTabOrder(SaveBtn, CancelBtn);
    setTabOrder(CancelBtn, DefaultBtn);
    connect(SaveBtn, &QPushButton::clicked, this, &TPeriodsDlg::SaveBtnClick);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    connect(DefaultBtn, &QPushButton::clicked, this, &TPeriodsDlg::DefaultBtnClick);
}

// Must match what displayText() gives for an empty masked field, because FieldExit compares the
// two.
QString TPeriodsDlg::blank() const {
    const QString sep(QChar::fromLatin1(sep_));
    return QStringLiteral("  ") + sep + QStringLiteral("  ") + sep;
}

// Uses displayText() since text() drops the mask's blanks: a lone 5 in the first position reads as
// "5 .  ." here, but would be "5.." from text(). The result is empty when the text gives no date.
std::optional<periods::DayMonth> TPeriodsDlg::read(const QLineEdit* field) const {
    return periods::ReadDayMonth(field->displayText().toStdString());
}

void TPeriodsDlg::SetPeriods(const std::vector<TPeriodEntry>& stored) {
    for (int m = 0; m < 12; ++m) {
        // The calendar month is the starting value and is replaced just when both stored dates can
        // be read. One broken date therefore discards its partner too, so a row never mixes a
        // stored date with a calendar one. Entries after the twelfth are ignored.
        auto [start, end] = periods::CalendarMonth(m + 1);
        if (static_cast<std::size_t>(m) < stored.size()) {
            const auto s = periods::FromStored(stored[static_cast<std::size_t>(m)].Start);
            const auto e = periods::FromStored(stored[static_cast<std::size_t>(m)].End);
            if (s && e) {
                start = *s;
                end = *e;
            }
        }
        Rows[static_cast<std::size_t>(m)].Start->setText(QString::fromStdString(periods::DayMonthText(start, sep_)));
        Rows[static_cast<std::size_t>(m)].End->setText(QString::fromStdString(periods::DayMonthText(end, sep_)));
    }
    // setText does not count as leaving a field, so the day counts have to be refreshed
    // explicitly.
    for (int m = 0; m < 12; ++m) UpdateDays(m);
}

std::array<std::pair<periods::DayMonth, periods::DayMonth>, 12> TPeriodsDlg::DayMonths() const {
    std::array<std::pair<periods::DayMonth, periods::DayMonth>, 12> out{};
    for (std::size_t m = 0; m < 12; ++m) {
        // An unreadable field becomes a default DayMonth instead of an error, which keeps the
        // array index equal to the month index.
        out[m].first = read(Rows[m].Start).value_or(periods::DayMonth{});
        out[m].second = read(Rows[m].End).value_or(periods::DayMonth{});
    }
    return out;
}

// The result has twelve entries in month order, whatever the fields contain.
std::vector<TPeriodEntry> TPeriodsDlg::Periods() const {
    std::vector<TPeriodEntry> out;
    for (const auto& [start, end] : DayMonths()) out.push_back({periods::ToStored(start), periods::ToStored(end)});
    return out;
}

bool TPeriodsDlg::FieldExit(QLineEdit* field) {
    const QString text = field->displayText();
    if (text.trimmed() == QString(QChar::fromLatin1(sep_)) + QChar::fromLatin1(sep_) || text == blank() ||
        text.trimmed().isEmpty())
        return true; // a blank field is left alone
    // Set by ReadDayMonth to tell two failures apart: numbers that form no date bring the message,
    // while an incomplete entry is blanked without one.
    bool numbers = false;
    const auto value = periods::ReadDayMonth(text.toStdString(), &numbers);
    if (!value) {
        if (numbers)
            MessagesOr(messages_).ProgMsgBox("Das angegebene Datum ist nicht korrekt!", "", mkFehler, mbOK);
        field->setText(blank());
        // Brings the user back to the rejected field, which is empty by now.
        field->setFocus();
        return false;
    }
    field->setText(QString::fromStdString(periods::DayMonthText(*value, sep_)));
    // The field does not know its row, so the row is found by comparing pointers.
    for (int m = 0; m < 12; ++m)
        if (Rows[static_cast<std::size_t>(m)].Start == field || Rows[static_cast<std::size_t>(m)].End == field)
            UpdateDays(m);
    return true;
}

void TPeriodsDlg::UpdateDays(int row) {
    const RowFields& r = Rows[static_cast<std::size_t>(row)];
    const auto start = read(r.Start), end = read(r.End);
    // With one date missing the old count stays in place; it is not cleared.
    if (!start || !end) return;
    r.Days->setText(QString::number(periods::DaysOfPeriod(*start, *end)));
}

void TPeriodsDlg::IntExit(int row) {
    const RowFields& r = Rows[static_cast<std::size_t>(row)];
    bool ok = false;
    const int days = r.Days->text().toInt(&ok);
    // An empty day field ends here and leaves both dates as they were.
    if (!ok) return;
    // The start has precedence: when both dates are present the end is the one that moves. The
    // start is calculated just when it cannot be read itself, and with neither date there is
    // nothing to calculate from.
    if (const auto start = read(r.Start))
        r.End->setText(QString::fromStdString(periods::DayMonthText(periods::EndFromDays(*start, days), sep_)));
    else if (const auto end = read(r.End))
        r.Start->setText(QString::fromStdString(periods::DayMonthText(periods::StartFromDays(*end, days), sep_)));
    // Counts again from the resulting dates, so the number shown agrees with them even if it
    // differs from the one typed.
    UpdateDays(row);
}

// The first unreadable field stops saving with a single message and the dialog stays open. Whether
// the periods join up plays no part here.
void TPeriodsDlg::SaveBtnClick() {
    for (const RowFields& r : Rows)
        for (const QLineEdit* e : {r.Start, r.End})
            if (!read(e)) {
                MessagesOr(messages_).ProgMsgBox("Nicht alle Felder sind korrekt ausgefüllt!", "", mkFehler, mbOK);
                return;
            }
    accept();
}

void TPeriodsDlg::DefaultBtnClick() {
    for (int m = 0; m < 12; ++m) {
        const auto [start, end] = periods::CalendarMonth(m + 1);
        Rows[static_cast<std::size_t>(m)].Start->setText(QString::fromStdString(periods::DayMonthText(start, sep_)));
        Rows[static_cast<std::size_t>(m)].End->setText(QString::fromStdString(periods::DayMonthText(end, sep_)));
    }
    // One call per row is enough, because FieldExit on the start field recounts the days from both
    // dates. Both fields must be filled before this.
    for (const RowFields& r : Rows) FieldExit(r.Start);
}

// Buttons, Escape and the window's close box all end up here, and any result but Accepted becomes
// ResultAbort. Callers must therefore not compare with QDialog::Rejected.
void TPeriodsDlg::done(int result) { QDialog::done(result == QDialog::Accepted ? result : ResultAbort); }

void TPeriodsDlg::showEvent(QShowEvent* event) {
    for (int m = 0; m < 12; ++m) UpdateDays(m);
    QDialog::showEvent(event);
}

// Handles the left field first and then passes the event on, so the line edit still gets its
// normal focus handling. The result of FieldExit is not needed, as it has already reset a bad
// field itself.
bool TPeriodsDlg::eventFilter(QObject* watched, QEvent* event) {
    if (IsLeavingField(event)) {
        for (int m = 0; m < 12; ++m) {
            const RowFields& r = Rows[static_cast<std::size_t>(m)];
            if (watched == r.Start || watched == r.End) FieldExit(static_cast<QLineEdit*>(watched));
            if (watched == r.Days) IntExit(m);
        }
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace kalmora
