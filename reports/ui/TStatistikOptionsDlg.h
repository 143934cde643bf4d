#pragma once
// The period prompt of the evaluations: a billing year, a billing month with its year, or a
// single date. The caller picks the page, sets its own caption and question, shows the dialog
// modally and reads the values when the dialog was not aborted and the input is valid.

#include <QDialog>
#include <QLineEdit>

#include <optional>
#include <string>

#include "settings/Services.h"

class QLabel;
class QPushButton;
class QStackedWidget;

namespace kalmora {

// A whole-number edit of at most `digits` characters; a value outside its range is read as the
// nearest bound.
class TNumberEdit : public QLineEdit {
    Q_OBJECT
public:
    TNumberEdit(int digits, int minimum, int maximum, int value, QWidget* parent = nullptr);
    int Value() const;
    void SetValue(int value);

private:
    int min_, max_;
};

class TStatistikOptionsDlg : public QDialog {
    Q_OBJECT
public:
    enum Page { DatePage = 0, MonthYearPage = 1, YearPage = 2 };
    // Modal results: "Abbrechen" and Esc give Aborted; OK and the title-bar button close the
    // dialog with Closed.
    enum Result { Closed = 2, Aborted = 3 };
    // The outcome of the date check.
    enum class DateCheck { Empty, Invalid, Valid };

    // `messages`: where the two date messages go (the program's message box by default).
    explicit TStatistikOptionsDlg(QWidget* parent = nullptr, IMessages* messages = nullptr);

    QPushButton* OKBtn;
    QPushButton* CancelBtn;
    QStackedWidget* Notebook;
    QLabel* Label3;
    QLabel* DateLabel;
    QLineEdit* DateEdit;
    QLabel* Label2;
    QLabel* MonthLabel;
    QLabel* YearLabelMonth;
    TNumberEdit* _MonthEdit;
    TNumberEdit* _YearEditMonth;
    QLabel* Label1;
    QLabel* YearLabelYear;
    TNumberEdit* _YearEditYear;

    bool InputValid = false;
    bool DateIsEmpty = true;

    void SetPage(Page page);
    Page CurrentPage() const;

    // The date check of the date page: the date written back in its full form when valid, the
    // message when invalid.
    void CheckDate();
    void OKBtnClick();

    // The check itself: `text` as the edit shows it with `separator`; a valid date comes back as
    // "dd<sep>mm<sep>yyyy" in `normalized`.
    static DateCheck CheckDateText(const QString& text, QChar separator, QString& normalized);
    // The locale's date separator, which the date edit shows.
    static QChar DateSeparator();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void message(const std::string& text);
    IMessages* messages_;
};

// The billing month and year, preset to today's: false when the user cancelled. The caption and
// the question are the caller's; the help contexts go on the month and year edits. `office97Font`:
// the setting OFFICE97FONT (the form font).
bool AskBillingMonth(QWidget* parent, const std::string& caption, const std::string& question, int monthHelp,
                     int yearHelp, int& month, int& year, bool office97Font = false);
// The billing year, preset to today's.
bool AskBillingYear(QWidget* parent, const std::string& caption, const std::string& question, int yearHelp, int& year,
                    bool office97Font = false);

struct BillingMonth {
    int Month = 1, Year = 1980;
};
// The same prompts as values: nothing when the user cancelled.
inline std::optional<int> PromptBillingYear(QWidget* parent, const std::string& caption, const std::string& question,
                                            int yearHelp, bool office97Font = false) {
    int year = 0;
    if (!AskBillingYear(parent, caption, question, yearHelp, year, office97Font)) return std::nullopt;
    return year;
}
inline std::optional<BillingMonth> PromptBillingMonth(QWidget* parent, const std::string& caption,
                                                      const std::string& question, int monthHelp, int yearHelp,
                                                      bool office97Font = false) {
    BillingMonth m;
    if (!AskBillingMonth(parent, caption, question, monthHelp, yearHelp, m.Month, m.Year, office97Font))
        return std::nullopt;
    return m;
}

class TCalcFileIO;
class ILeadTimes;

// The month prompt of the recalculation ("Neuberechnung"), asked before its window opens.
std::optional<BillingMonth> PromptRecalculationMonth(QWidget* parent, bool office97Font);

// The main window's command "Neuberechnung der Verbindungsinformationen": the month asked with
// PromptRecalculationMonth, then monitoring and the clock check suspended around the
// recalculation window.
void RunRecalculationCommand(TCalcFileIO& engine, ILeadTimes* leadTimes, QWidget* parent = nullptr);

} // namespace kalmora
