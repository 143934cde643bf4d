/*
 * Runs a modal window with a month calendar, a day counter and a time span calculator. Month list,
 * year field and calendar page mirror each other: a change in the list or the field goes through
 * showMonth to the calendar, and followCalendar writes the page back, with syncing_ stopping the
 * echo. Both date edits share one check that switches the day button, and days are counted on
 * Julian day numbers. Keys and focus changes of the child widgets arrive in eventFilter, which
 * passes them to the same handlers.
 */
#include "reports/ui/TCalendarForm.h"

#include <QCalendarWidget>
#include <QComboBox>
#include <QFocusEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "platform/qt/QtText.h"
#include "dialogs/FormTools.h"
#include "dialogs/FieldKeys.h"
#include "dialogs/MaskedEdit.h"
#include "dialogs/ModalRun.h"
#include "dialogs/ProgMsgBox.h"
#include "platform/Clock.h"

namespace kalmora {

namespace {


// Today comes from the program's clock(), the same source RestoreCurrentYear uses, so the year
// field and the calendar cannot disagree about the current date.
QDate today() {
    const LocalDateTime now = clock().now();
    return QDate(now.year, now.month, now.day);
}

} // namespace

// ---- the year field ----------------------------------------------------------------------------

TYearSpinBox::TYearSpinBox(QWidget* parent) : QSpinBox(parent) {
    setRange(1000, 5000);
    setWrapping(false);
    setGroupSeparatorShown(false);
    setCorrectionMode(QAbstractSpinBox::CorrectToPreviousValue);
}

bool TYearSpinBox::IsComplete() const {
    // Looks at the shown text, not at value(): while "20" is being typed, value() still holds the
    // last valid year.
    const QString t = cleanText().trimmed();
    return t.size() == 4 && std::all_of(t.begin(), t.end(), [](QChar c) { return c.isDigit(); });
}

void TYearSpinBox::RestoreCurrentYear() {
    // A year that differs emits valueChanged, so the calendar page follows the restored year.
    setValue(clock().now().year);
    // The shown text too: an unfinished entry is not a value of its own.
    lineEdit()->setText(QString::number(value()));
}

void TYearSpinBox::focusOutEvent(QFocusEvent* event) {
    // Has to come before the base class, which would otherwise settle the unfinished text by its
    // own correction rule.
    if (!IsComplete()) RestoreCurrentYear();
    QSpinBox::focusOutEvent(event);
}

// ---- the window -----------------------------------------------------------------------------------

TCalendarForm::TCalendarForm(const std::vector<std::string>& monthNames, const LocaleFormats& locale,
                             IMessages* messages, QWidget* parent)
    : QDialog(parent), locale_(locale), messages_(messages) {
    setObjectName(QStringLiteral("CalendarForm"));
    setWindowTitle(QStringLiteral("Kalender"));

    Calendar = Named(new QCalendarWidget(this), "Calendar");
    Calendar->setLocale(QLocale(QLocale::German, QLocale::Germany)); // German weekday names on any desktop
    Calendar->setFirstDayOfWeek(Qt::Monday);
    Calendar->setGridVisible(false);
    // The month list and the year field take the place of the calendar's own navigation bar.
    Calendar->setNavigationBarVisible(false);
    Calendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    MonthsComboBox = Named(new QComboBox(this), "MonthsComboBox");
    for (const auto& m : monthNames) MonthsComboBox->addItem(toQ(m));
    YearEdit = Named(new TYearSpinBox(this), "YearEdit");

    const char sep = locale_.DateSeparator;
    auto dateEdit = [&](const char* name) {
        auto* e = Named(new QLineEdit(this), name);
        SetDateMask(e, sep);
        return e;
    };
    auto spin = [&](const char* name, Qt::ArrowType arrow) {
        auto* b = Named(new QToolButton(this), name);
        b->setArrowType(arrow);
        // Holding the arrow down repeats clicked, so the date keeps stepping day by day.
        b->setAutoRepeat(true);
        return b;
    };
    DateFromEdit = dateEdit("DateFromEdit");
    FromDateUpBtn = spin("FromDateUpBtn", Qt::UpArrow);
    FromDateDownBtn = spin("FromDateDownBtn", Qt::DownArrow);
    DateToEdit = dateEdit("DateToEdit");
    ToDateUpBtn = spin("ToDateUpBtn", Qt::UpArrow);
    ToDateDownBtn = spin("ToDateDownBtn", Qt::DownArrow);
    CalcDateBtn = Named(new QPushButton(QStringLiteral("Berechne"), this), "CalcDateBtn");
    DayLabel = Named(new QLabel(QStringLiteral("0 Tag(e)"), this), "DayLabel");

    auto timeEdit = [&](const char* name) {
        auto* e = Named(new QLineEdit(this), name);
        SetTimeMask(e, locale_.TimeSeparator);
        e->setText(toQ(SpanToText(0, locale_.TimeSeparator)));
        return e;
    };
    TimeFrom = timeEdit("TimeFrom");
    TimeTo = timeEdit("TimeTo");
    CalcTimeBtn = Named(new QPushButton(QStringLiteral("Berechne"), this), "CalcTimeBtn");
    TimeLabel = Named(new QLabel(this), "TimeLabel");
    TimeLabel->setWordWrap(true);

    // Layout: the calendar with its month and year on top, the two tools below.
    auto* top = new QHBoxLayout;
    top->addWidget(MonthsComboBox, 1);
    top->addWidget(YearEdit);
    auto* days = new QGroupBox(QStringLiteral("Tage zählen"), this);
    auto* dg = new QGridLayout(days);
    auto spinPair = [this](QToolButton* up, QToolButton* down) {
        auto* box = new QVBoxLayout;
        box->setSpacing(0);
        box->addWidget(up);
        box->addWidget(down);
        return box;
    };
    dg->addWidget(Named(new QLabel(QStringLiteral("vom:"), days), "Label1"), 0, 0);
    dg->addWidget(DateFromEdit, 0, 1);
    dg->addLayout(spinPair(FromDateUpBtn, FromDateDownBtn), 0, 2);
    dg->addWidget(Named(new QLabel(QStringLiteral("bis:"), days), "Label2"), 1, 0);
    dg->addWidget(DateToEdit, 1, 1);
    dg->addLayout(spinPair(ToDateUpBtn, ToDateDownBtn), 1, 2);
    dg->addWidget(CalcDateBtn, 0, 3);
    dg->addWidget(DayLabel, 1, 3);
    auto* times = new QGroupBox(QStringLiteral("Zeitspanne"), this);
    auto* tg = new QGridLayout(times);
    tg->addWidget(Named(new QLabel(QStringLiteral("von:"), times), "Label3"), 0, 0);
    tg->addWidget(TimeFrom, 0, 1);
    tg->addWidget(Named(new QLabel(QStringLiteral("Uhr"), times), "Label5"), 0, 2);
    tg->addWidget(Named(new QLabel(QStringLiteral("bis:"), times), "Label4"), 1, 0);
    tg->addWidget(TimeTo, 1, 1);
    tg->addWidget(Named(new QLabel(QStringLiteral("Uhr"), times), "Label6"), 1, 2);
    tg->addWidget(CalcTimeBtn, 0, 3);
    tg->addWidget(TimeLabel, 1, 3);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(Calendar);
    layout->addWidget(days);
    layout->addWidget(times);

    connect(Calendar, &QCalendarWidget::currentPageChanged, this, [this] { CalendarChange(); });
    // activated fires only for a choice by the user, so setCurrentIndex in followCalendar does not
    // come back here. The year field below has no such signal: valueChanged also fires for changes
    // by the program, which is why YearEditChange tests syncing_.
    connect(MonthsComboBox, qOverload<int>(&QComboBox::activated), this, [this] { MonthsComboBoxChange(); });
    connect(YearEdit, qOverload<int>(&QSpinBox::valueChanged), this, [this] { YearEditChange(); });
    // textChanged covers typing, the arrow buttons and the dates set in showEvent, so the state of
    // CalcDateBtn follows each change of either date.
    connect(DateFromEdit, &QLineEdit::textChanged, this, [this] { DateFromEditExit(); });
    connect(DateToEdit, &QLineEdit::textChanged, this, [this] { DateToEditExit(); });
    connect(FromDateUpBtn, &QToolButton::clicked, this, [this] { stepDate(DateFromEdit, 1); });
    connect(FromDateDownBtn, &QToolButton::clicked, this, [this] { stepDate(DateFromEdit, -1); });
    connect(ToDateUpBtn, &QToolButton::clicked, this, [this] { stepDate(DateToEdit, 1); });
    connect(ToDateDownBtn, &QToolButton::clicked, this, [this] { stepDate(DateToEdit, -1); });
    connect(CalcDateBtn, &QPushButton::clicked, this, [this] { CalcDateBtnClick(); });
    connect(CalcTimeBtn, &QPushButton::clicked, this, [this] { CalcTimeBtnClick(); });

    // The window's keys on the window, the calendar (and its day table), the year field and the
    // month list; Enter moves on in the edits.
    for (QObject* o : {static_cast<QObject*>(Calendar), static_cast<QObject*>(YearEdit),
                       static_cast<QObject*>(YearEdit->findChild<QLineEdit*>()), static_cast<QObject*>(MonthsComboBox),
                       static_cast<QObject*>(Calendar->findChild<QTableView*>()), static_cast<QObject*>(DateFromEdit),
                       static_cast<QObject*>(DateToEdit), static_cast<QObject*>(TimeFrom), static_cast<QObject*>(TimeTo)})
        if (o) o->installEventFilter(this);
    // Needs the calendar, the month list and the year field, so it comes after they are built;
    // showEvent repeats it.
    todayToCalendar();
}

// Works on the absolute value and puts the sign in front: with ":" as separator, 5025 gives
// "01:23:45" and -90 gives "-00:01:30". Hours are not cut at a day, so 360000 gives "100:00:00".
std::string TCalendarForm::SpanToText(std::int64_t seconds, char timeSeparator) {
    const std::int64_t a = std::llabs(seconds);
    // Formatted and appended, not "0" + a temporary text: GCC 12 warns falsely of an oversized
    // copy there when optimising.
    auto two = [](std::int64_t v) {
        // Room for the longest 64-bit number with its sign and the closing zero, as the hours have
        // no upper limit here.
        char text[24];
        std::snprintf(text, sizeof text, "%02lld", static_cast<long long>(v));
        return std::string(text);
    };
    const std::string sep(1, timeSeparator);
    std::string text = seconds < 0 ? "-" : "";
    text.append(two(a / 3600)).append(sep).append(two(a % 3600 / 60)).append(sep).append(two(a % 60));
    return text;
}

void TCalendarForm::say(const std::string& text) { MessagesOr(messages_).ProgMsgBox(text, "", mkFehler, mbOK); }

void TCalendarForm::showEvent(QShowEvent* event) {
    // Each showing starts again from today. The texts set below run the date check through
    // textChanged, so the day button's state is settled before the window appears. The two time
    // edits keep what they hold; only the result label goes back to zero.
    todayToCalendar();
    Calendar->setFont(MonthsComboBox->font());
    TimeLabel->setText(toQ(SpanToText(0, locale_.TimeSeparator)) + QStringLiteral(" Stunde(n)"));
    const QDate d = today();
    const QString text = DateText(d.day(), d.month(), d.year(), locale_.DateSeparator);
    DateFromEdit->setText(text);
    DateToEdit->setText(text);
    QDialog::showEvent(event);
}

// ---- calendar, month list and year ------------------------------------------------------------

void TCalendarForm::todayToCalendar() {
    // Stays true until the user picks a month or a year or turns the page with a key; those
    // handlers clear it.
    useToday_ = true;
    const QDate d = today();
    Calendar->setSelectedDate(d);
    showMonth(d.year(), d.month());
}

void TCalendarForm::showMonth(int year, int month) {
    Calendar->setCurrentPage(year, month);
    // Called directly because currentPageChanged does not fire when the page is already the right
    // one, and the month list and year field must be set in that case too.
    followCalendar();
}

void TCalendarForm::followCalendar() {
    // Without the flag, setting the year below would run YearEditChange and from there showMonth
    // again, in the middle of the update.
    if (syncing_) return;
    syncing_ = true;
    // The calendar counts months from 1, the list from 0: March is month 3 and row 2.
    MonthsComboBox->setCurrentIndex(Calendar->monthShown() - 1);
    YearEdit->setValue(Calendar->yearShown());
    syncing_ = false;
}

void TCalendarForm::CalendarChange() { followCalendar(); }

void TCalendarForm::MonthsComboBoxChange() {
    if (syncing_) return;
    useToday_ = false;
    // Month and year are always read together, so choosing row 2 while the field shows 2024 opens
    // March 2024.
    showMonth(YearEdit->value(), MonthsComboBox->currentIndex() + 1);
}

void TCalendarForm::YearEditChange() {
    // Leaves out changes written by followCalendar and a year that is not yet four digits long.
    if (syncing_ || !YearEdit->IsComplete()) return;
    useToday_ = false;
    showMonth(YearEdit->value(), MonthsComboBox->currentIndex() + 1);
}

void TCalendarForm::YearEditExit() {
    // Enter arrives before the field loses the focus, so its focusOutEvent has not repaired the
    // text yet; without this, YearEditChange would ignore an unfinished year.
    if (!YearEdit->IsComplete()) YearEdit->RestoreCurrentYear();
    YearEditChange();
}

bool TCalendarForm::FormKeyUpDown(int key) {
    switch (key) {
    case Qt::Key_PageUp:
    case Qt::Key_PageDown: {
        useToday_ = false;
        // Counting from the first of the month avoids clipping to a shorter month, and addMonths
        // carries the year: Page Up in January 2025 opens December 2024.
        QDate first(Calendar->yearShown(), Calendar->monthShown(), 1);
        first = first.addMonths(key == Qt::Key_PageUp ? -1 : 1);
        showMonth(first.year(), first.month());
        return true;
    }
    case Qt::Key_Escape: reject(); return true;
    default: return false;
    }
}

// Returning true ends the event here; anything else goes on to the widget. The branches are
// ordered from the edits over the month list to the year field, and the window's own keys come
// last, so a widget with special rules never reaches the general ones.
bool TCalendarForm::eventFilter(QObject* watched, QEvent* event) {
    const bool press = event->type() == QEvent::KeyPress;
    const bool release = event->type() == QEvent::KeyRelease;
    if (press || release) {
        auto* key = static_cast<QKeyEvent*>(event);
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        // The edits: Enter moves on.
        if (watched == DateFromEdit || watched == DateToEdit || watched == TimeFrom || watched == TimeTo) {
            if (press && enter) {
                FocusNextControl(static_cast<QWidget*>(watched));
                return true;
            }
            // The edits keep their other keys, so Page Up and Page Down do not turn the calendar
            // page while a date or time is being typed.
            return false;
        }
        if (watched == MonthsComboBox) {
            // Every key of the list is swallowed; Enter moves on, the window's keys act.
            if (press && enter) FocusNextControl(MonthsComboBox);
            else if (!key->isAutoRepeat() || press) FormKeyUpDown(key->key());
            return true;
        }
        // Both the spin box and its inner line edit are watched, so Enter is accepted from either
        // of them.
        if (press && enter && (watched == YearEdit || watched == YearEdit->findChild<QLineEdit*>())) {
            YearEditExit();
            FocusNextControl(YearEdit);
            return true;
        }
        // The window's handler acts on key down and on key up alike.
        if (key->key() == Qt::Key_Escape && release) return true;
        // Keys the window does not use go on to the widget, so the arrow keys still move within
        // the calendar.
        if (FormKeyUpDown(key->key())) return true;
    }
    // The date edits only switch a button and are checked at each loss of focus. The time edits
    // can open a message box and are therefore checked only when IsLeavingField agrees.
    if (event->type() == QEvent::FocusOut) {
        if (watched == DateFromEdit) DateFromEditExit();
        else if (watched == DateToEdit) DateToEditExit();
        else if (watched == TimeFrom && IsLeavingField(event)) TimeFromExit();
        else if (watched == TimeTo && IsLeavingField(event)) TimeToExit();
    }
    return QDialog::eventFilter(watched, event);
}

// ---- day counter ----------------------------------------------------------------------------------

bool TCalendarForm::dateComplete(const QLineEdit* edit) const {
    // Ten characters are two digits for the day, two for the month, four for the year and two
    // separators. "1 .02.2024" has nine once the blank is gone and counts as incomplete.
    return MaskedText(edit).remove(QChar(' ')).size() == 10;
}

bool TCalendarForm::readDate(const QLineEdit* edit, std::int32_t& julianDay) const {
    int d = 0, m = 0, y = 0;
    // On false julianDay keeps its old value, so callers must test the result before using it.
    // Completeness is tested first, so ReadDateText sees only full entries.
    if (!dateComplete(edit) || !ReadDateText(MaskedText(edit), locale_.DateSeparator, d, m, y)) return false;
    julianDay = THelpToolsClass::DateToJulianDay(y, m, d);
    return true;
}

void TCalendarForm::dateEditExit(QLineEdit* own, QLineEdit* other) {
    std::int32_t jd = 0;
    // The edit that changed decides first: incomplete or unreadable, it turns the button off. If
    // it is good, the other edit decides, except that an incomplete one leaves the button as it
    // was.
    if (!dateComplete(own) || !readDate(own, jd)) {
        CalcDateBtn->setEnabled(false);
        return;
    }
    if (!dateComplete(other)) return; // the button keeps its state
    CalcDateBtn->setEnabled(readDate(other, jd));
}

void TCalendarForm::stepDate(QLineEdit* edit, int days) {
    std::int32_t jd = 0;
    // An incomplete or unreadable date is left as it stands; the arrows do nothing then.
    if (!readDate(edit, jd)) return;
    std::uint16_t y = 0, m = 0, d = 0;
    // Stepping on the day number crosses month and year ends without special cases: 31.12.2024 and
    // one day up gives 01.01.2025.
    THelpToolsClass::JulianDayToDate(jd + days, y, m, d);
    edit->setText(DateText(d, m, y, locale_.DateSeparator));
}

void TCalendarForm::CalcDateBtnClick() {
    std::int32_t from = 0, to = 0;
    if (!dateComplete(DateFromEdit) || !dateComplete(DateToEdit)) {
        CalcDateBtn->setEnabled(false);
        return;
    }
    if (!readDate(DateFromEdit, from) || !readDate(DateToEdit, to)) {
        CalcDateBtn->setEnabled(false);
        return;
    }
    // The plain difference, with only one of the two end days counted: equal dates give 0, 01.03.
    // to 05.03. gives 4, and the reverse order gives -4.
    DayLabel->setText(QString::number(to - from) + QStringLiteral(" Tag(e)"));
}

// ---- time span ------------------------------------------------------------------------------------

bool TCalendarForm::readTime(const QLineEdit* edit, int& hours, int& minutes, int& seconds) const {
    const QString t = MaskedText(edit);
    // The fixed positions 0, 3 and 6 below read up to index 7, so a shorter text must not get past
    // this line.
    if (t.size() != 8) return false;
    // Two digits each; the hours may start with a blank.
    auto part = [&t](int at, bool blankFirst, int& out) {
        // " 9" is accepted as 9 for the hours, while " 5" fails for minutes and seconds. Only
        // digits are tested, so 99 passes; the callers check the ranges.
        const QChar a = t[at], b = t[at + 1];
        if (!b.isDigit() || !(a.isDigit() || (blankFirst && a == QChar(' ')))) return false;
        out = (a.isDigit() ? a.digitValue() * 10 : 0) + b.digitValue();
        return true;
    };
    return part(0, true, hours) && part(3, false, minutes) && part(6, false, seconds);
}

void TCalendarForm::timeExit(QLineEdit* edit, const char* name) {
    int h = 0, m = 0, s = 0;
    const std::string message = std::string("Die Uhrzeit im Feld \"") + name + "\" ist fehlerhaft!";
    // An unreadable time sends the focus back to the edit after the message. A readable one out of
    // range, such as 25:00:00, gives the same message further down but lets the focus go.
    if (!readTime(edit, h, m, s)) {
        CalcTimeBtn->setEnabled(false);
        say(message);
        edit->setFocus();
        return;
    }
    const bool ok = h < 24 && m < 60 && s < 60;
    CalcTimeBtn->setEnabled(ok);
    if (!ok) say(message);
}

void TCalendarForm::CalcTimeBtnClick() {
    int h1 = 0, m1 = 0, s1 = 0, h2 = 0, m2 = 0, s2 = 0;
    // The time edits are checked on leaving, not while typing, so the click cannot rely on the
    // button's state and tests both times in full again.
    if (!readTime(TimeFrom, h1, m1, s1) || !readTime(TimeTo, h2, m2, s2) || h1 > 23 || h2 > 23 || m1 > 59 ||
        m2 > 59 || s1 > 59 || s2 > 59) {
        say("Eine der Uhrzeiten ist fehlerhaft!");
        return;
    }
    // Both times belong to the same day, so an earlier end gives a negative span: 22:00:00 to
    // 06:00:00 is -57600 seconds and is shown as "-16:00:00".
    const std::int64_t span = (h2 * 3600 + m2 * 60 + s2) - (h1 * 3600 + m1 * 60 + s1);
    TimeLabel->setText(toQ(SpanToText(span, locale_.TimeSeparator)) + QStringLiteral(" Stunde(n)"));
}

void ShowCalendar(const std::vector<std::string>& monthNames, const LocaleFormats& locale, IMessages* messages,
                  QWidget* parent, bool formFont) {
    // The form lives only for this call, so dates, times and results from one opening are gone at
    // the next.
    TCalendarForm form(monthNames, locale, messages, parent);
    ApplyFormFont(&form, formFont);
    ExecModal(form);
}

} // namespace kalmora
