#pragma once
// "Erweiterte Monatsabrechnung": a bill over ticked billing months of one year or over a range
// of days. The dialog only collects and checks the choice; the bill window reads it after OK.

#include <QDialog>

#include <array>
#include <functional>
#include <optional>

#include "reports/PeriodRecords.h"
#include "reports/ReportContext.h"
#include "settings/Services.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;

namespace kalmora {

class TMonthCalcExDlg : public QDialog {
public:
    // `messages` shows the input errors; `dateSeparator` is the locale's.
    TMonthCalcExDlg(IMessages* messages, char dateSeparator, QWidget* parent = nullptr);

    QRadioButton* RadioButton1;
    QRadioButton* RadioButton2;
    QComboBox* YearsComboBox;
    QListWidget* MonthCheckList;
    QLineEdit* DateFrom;
    QLineEdit* DateTo;
    QLabel *Label1, *Label2, *Label3, *Label4, *Label5;
    QPushButton* OKBtn;
    QPushButton* CancelBtn;

    // Fills the lists from the bill window: years, month texts, and the window's year.
    void SetLists(const QStringList& years, const QStringList& months, const QString& year);
    bool SeveralMonths() const;
    // The ticks of billing months 1..12 (entries missing from the list stay unticked).
    std::array<bool, 12> Ticks() const;

    void RadioButton1Click();
    void RadioButton2Click();
    void YearsComboBoxChange();
    // The check on leaving a date edit: false (message shown, focus back) when invalid.
    bool DateExit(QLineEdit* edit);
    void accept() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void error(const QString& text);
    IMessages* messages_;
    char sep_;
    bool checking_ = false;
};

// The choice lists that both bill windows share, and what they make of them.
struct BillChoice {
    QComboBox* Users = nullptr;
    QComboBox* Months = nullptr;
    QComboBox* Years = nullptr;

    // The all-users entry (`allUsersText`: each window names it its own way) and every user,
    // the month view's months and (sorted) years; the logged-on user and the month and year the
    // main window shows are selected (no user when the list lacks the logged-on one).
    void Fill(const reports::ReportContext& ctx, const char* allUsersText = reports::AllUsersText) const;
    // One billing month of the chosen user (or of every user with the first entry).
    reports::PeriodRequest Request() const;
    // Another user's data needs right 3; refused, the list goes back to the logged-on user, or
    // to no user when the list lacks the logged-on one.
    void CheckUser(const reports::ReportContext& ctx) const;
    // Whether a bill of the chosen entry may be made: the logged-on user's own, or anything with
    // right 3 (a refusal shows the rights message). No entry chosen is never the all-users one.
    bool Permitted(const reports::ReportContext& ctx) const;
    // Selects the entry of `user`; none when the list lacks it.
    void SelectUser(const QString& user) const;
    // Several months or a range of days through the extended dialog; nothing when cancelled.
    // `run` shows the dialog (tests); unset: ExecModal.
    std::optional<reports::PeriodRequest> Extended(const reports::ReportContext& ctx, QWidget* parent,
                                                   const std::function<int(TMonthCalcExDlg&)>& run) const;
};

// The warning of a bill window on a 640 × 480 screen that is smaller than the window.
void WarnWhenScreenTooSmall(QWidget* window, const reports::ReportContext& ctx);

} // namespace kalmora
