#pragma once
// "Kalender": a month calendar with a month list and a year field, a day counter between two
// dates and a calculator of the span between two times of day. Nothing is stored.

#include <QDialog>
#include <QSpinBox>

#include <cstdint>
#include <string>
#include <vector>

#include "settings/THelpToolsClass.h"
#include "settings/Services.h"

class QCalendarWidget;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace kalmora {

// The year field: a year of 1000 to 5000 without thousands separator; leaving it with fewer
// than four digits restores the current year.
class TYearSpinBox : public QSpinBox {
    Q_OBJECT
public:
    explicit TYearSpinBox(QWidget* parent = nullptr);
    bool IsComplete() const;
    void RestoreCurrentYear();

protected:
    void focusOutEvent(QFocusEvent* event) override;
};

class TCalendarForm : public QDialog {
    Q_OBJECT
public:
    // `monthNames`: the twelve names of the main window's month list; `messages` null: the program's box.
    TCalendarForm(const std::vector<std::string>& monthNames, const LocaleFormats& locale, IMessages* messages = nullptr,
                  QWidget* parent = nullptr);

    QCalendarWidget* Calendar;
    QComboBox* MonthsComboBox;
    TYearSpinBox* YearEdit;
    QLineEdit* DateFromEdit;
    QToolButton* FromDateUpBtn;
    QToolButton* FromDateDownBtn;
    QLineEdit* DateToEdit;
    QToolButton* ToDateUpBtn;
    QToolButton* ToDateDownBtn;
    QPushButton* CalcDateBtn;
    QLabel* DayLabel;
    QLineEdit* TimeFrom;
    QLineEdit* TimeTo;
    QPushButton* CalcTimeBtn;
    QLabel* TimeLabel;

    // Whether the calendar follows the current date.
    bool UsesCurrentDate() const { return useToday_; }

    void CalendarChange();
    void MonthsComboBoxChange();
    void YearEditChange();
    void YearEditExit();
    void DateFromEditExit() { dateEditExit(DateFromEdit, DateToEdit); }
    void DateToEditExit() { dateEditExit(DateToEdit, DateFromEdit); }
    void CalcDateBtnClick();
    void TimeFromExit() { timeExit(TimeFrom, "von"); }
    void TimeToExit() { timeExit(TimeTo, "bis"); }
    void CalcTimeBtnClick();
    // Page Up one month back, Page Down one month forward, Escape closes; true when the key was used.
    bool FormKeyUpDown(int key);

    // A span of seconds: "-" when negative, then the hours (two digits at least), minutes and
    // seconds joined by the time separator.
    static std::string SpanToText(std::int64_t seconds, char timeSeparator);

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool dateComplete(const QLineEdit* edit) const;
    bool readDate(const QLineEdit* edit, std::int32_t& julianDay) const;
    void dateEditExit(QLineEdit* own, QLineEdit* other);
    void stepDate(QLineEdit* edit, int days);
    // Seconds of a time edit; false when a part is not a number.
    bool readTime(const QLineEdit* edit, int& hours, int& minutes, int& seconds) const;
    void timeExit(QLineEdit* edit, const char* name);
    void showMonth(int year, int month);
    void followCalendar();
    void todayToCalendar();
    void say(const std::string& text);

    LocaleFormats locale_;
    IMessages* messages_;
    bool useToday_ = true;
    bool syncing_ = false;
};

// The main window's command "Kalender": the window over the month names, shown modally.
// `formFont`: the setting OFFICE97FONT (the form font, applied before showing).
void ShowCalendar(const std::vector<std::string>& monthNames, const LocaleFormats& locale, IMessages* messages,
                  QWidget* parent = nullptr, bool formFont = false);

} // namespace kalmora
