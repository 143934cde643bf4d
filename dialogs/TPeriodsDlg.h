#pragma once
// "Abrechnungsperioden": the twelve billing periods, each a start and an end day (day and month)
// with the number of days between them. "Speichern" accepts only when every field holds a date;
// every other close gives 3 (Abort). The caller checks that the periods join up
// (periods::FirstBreak) and stores them.

#include <QDialog>

#include <array>
#include <string>
#include <vector>

#include "dialogs/PeriodsCheck.h"
#include "settings/TelTypes.h"

class QLineEdit;
class QPushButton;

namespace kalmora {

class IMessages;

class TPeriodsDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int ResultAbort = 3;

    TPeriodsDlg(IMessages* messages, char dateSeparator, QWidget* parent = nullptr);

    // One row per month: start, end and day count (tab order start, end; the day field is
    // skipped by Tab).
    struct RowFields {
        QLineEdit* Start = nullptr;
        QLineEdit* End = nullptr;
        QLineEdit* Days = nullptr;
    };
    std::array<RowFields, 12> Rows;
    QPushButton* SaveBtn;
    QPushButton* CancelBtn;
    QPushButton* DefaultBtn;

    // Fills the 24 fields from stored periods ("DDMM"; a missing or broken one: its calendar month).
    void SetPeriods(const std::vector<TPeriodEntry>& stored);
    // The fields as stored periods; only valid after "Speichern" accepted.
    std::vector<TPeriodEntry> Periods() const;
    std::array<std::pair<periods::DayMonth, periods::DayMonth>, 12> DayMonths() const;

    // Leaving a date field: blank stays; valid → rewritten and the row's days updated; invalid
    // → blanked (with the message when both parts were numbers) and false.
    bool FieldExit(QLineEdit* field);
    // Leaving a day field: the end (or, without a start, the start) from the days.
    void IntExit(int row);
    void UpdateDays(int row);
    void SaveBtnClick();
    void DefaultBtnClick();

    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::optional<periods::DayMonth> read(const QLineEdit* field) const;
    QString blank() const;

    IMessages* messages_;
    char sep_;
};

} // namespace kalmora
