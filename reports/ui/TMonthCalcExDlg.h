#pragma once
// "Erweiterte Monatsabrechnung": a bill over ticked billing months of one year or over a range
// of days. The dialog only collects and checks the choice; the bill window reads it after OK.

#include <QDialog>

#include <array>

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

} // namespace kalmora
