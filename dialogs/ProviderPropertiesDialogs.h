#pragma once
// The properties of one of the logged-on user's providers ("Eigenschaften des Providers"), with
// the correction of the used free hours ("Provider - verbrauchte Freistunden korrigieren") and
// the refill rule ("Auffüllung Freistunden"). The dialogs change nothing; after OK the
// configuration dialog writes the result back with WriteProviderProperties.

#include <QDialog>

#include <cstdint>

#include "dialogs/ProviderDialogs.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QToolButton;

namespace kalmora {

// What the properties dialog hands back.
struct ProviderProperties {
    bool DoubleFees = false;     // double provider fees under ISDN channel bundling
    bool Share = false;          // free hours and base fee count only in part
    std::int32_t SharePercent = 1; // 1..100
    bool AssignFreeHours = false; // give the period its full allowance
    std::int32_t Correction = 0;  // seconds added to the period's remaining free time
    bool FollowBilling = true;    // free-hours periods follow the billing periods
    std::int32_t RefillDay = 1;   // day of the month the provider refills
};

// Writes the properties into the entry of provider `providerIndex` and the provider store, in
// this order: a changed share rescales today's remaining free time (with the recalculation
// hint), then flag and percent; a correction is added to the remaining time (now with the new
// share), else "assign" sets the full allowance; then periods rule, refill day and bundling
// (the last saves the entries in every case).
void WriteProviderProperties(const ProviderDialogContext& ctx, int providerIndex, const ProviderProperties& props);

class TProviderPeriodsDlg : public QDialog {
    Q_OBJECT
public:
    explicit TProviderPeriodsDlg(QWidget* parent = nullptr);
    // Shows the rule; a day outside 1..28 selects "1.".
    void SetRule(bool followBilling, std::int32_t refillDay);
    bool FollowBilling() const;
    std::int32_t RefillDay() const;

    QCheckBox* PhonePeriodsChkBox;
    QLabel* CBLabel1;
    QComboBox* ProvDayCB;
    QLabel* CBLabel2;
    QPushButton* ApplyBtn;
    QPushButton* CancelBtn;

private:
    void followChanged();
};

class TProviderFreeHoursEditDlg : public QDialog {
    Q_OBJECT
public:
    TProviderFreeHoursEditDlg(THelpToolsClass& tools, IMessages* messages, QWidget* parent = nullptr);
    void SetValues(std::int32_t granted, std::int32_t available);
    // The signed seconds of the last valid entry.
    std::int32_t GetCorrection() const { return delta_; }
    // Leaving the correction field: reads the entry and checks it against the opening figures;
    // false (with the message) when it is not taken.
    bool AddSubEditExit();

    QLabel* FreeHoursLabel;
    QLabel* AvailFreeHoursLabel;
    QLabel* DateLabel;
    QLineEdit* AddSubEdit;
    QToolButton* AddBtn;
    QToolButton* MinBtn;
    QPushButton* SaveBtn;
    QPushButton* CancelBtn;

    void done(int result) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void error(const char* text);
    bool closing_ = false;
    THelpToolsClass& tools_;
    IMessages* messages_;
    std::int32_t granted_ = 0, available_ = 0, delta_ = 0;
};

class TProviderPropertiesDlg : public QDialog {
    Q_OBJECT
public:
    // Shows the entry of provider `providerIndex` (-1: the provider is not in the catalogue).
    TProviderPropertiesDlg(ProviderDialogContext ctx, const TUserProviderEntry& entry, QWidget* parent = nullptr);
    ProviderProperties Result() const;

    std::int32_t ProviderIndex = -1;
    std::int32_t RefillDay = 1;
    bool FollowBilling = true;
    std::int32_t Correction = 0;

    QLabel* FreeHoursLabel;
    QLabel* AvailFreeHoursLabel;
    QLabel* BaseValueLabel;
    QLabel* InfoLabel;
    QCheckBox* FreeHoursChkBox;
    QPushButton* EditProvFreeHoursBtn;
    QPushButton* FillFreeHoursBtn;
    QCheckBox* ISDNDoubleChkBox;
    QCheckBox* PartChkBox;
    QLabel* Label1;
    QSpinBox* PartEdit; // the edit and its up-down in one, 1..100
    QPushButton* OKBtn;
    QPushButton* CloseBtn;

    void FillFreeHoursBtnClick();
    void EditProvFreeHoursBtnClick();
    void FreeHoursChkBoxClick();

private:
    void partChanged();
    ProviderDialogContext ctx_;
};

// The properties road of the configuration dialog: the dialog for the entry, and on OK the
// write-back. True when written.
bool EditProviderProperties(const ProviderDialogContext& ctx, TUserProviderEntry& entry, QWidget* parent = nullptr);

} // namespace kalmora
