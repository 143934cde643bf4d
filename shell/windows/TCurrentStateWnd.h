#pragma once
// The window "Aktueller Status": the running connection, today's, this billing period's and
// this year's totals, the budget of the period and the user's providers with their free time.
// It stays on top, is created once on demand and only hidden when closed ("Schließen", Escape or
// the title bar); while it is visible the metering tick passes it the running figures.

#include <QWidget>

#include <cstdint>
#include <functional>

#include "shell/main/ShellContext.h"

class QCheckBox;
class QLabel;
class QPushButton;
class QToolButton;
class QTreeWidget;

namespace kalmora {

class THTTPLabel;
class TRePosApp;

class TCurrentStateWnd : public QWidget {
public:
    explicit TCurrentStateWnd(ShellContext& ctx, QWidget* parent = nullptr);
    ~TCurrentStateWnd() override;

    // The running connection.
    THTTPLabel* CurrTariffLbl = nullptr;
    QLabel *CurrentValueLabel = nullptr, *CurrentConnectionTimeLabel = nullptr, *CurrentConnectionTEsLabel = nullptr,
           *CurrFreeHLbl = nullptr;
    // Today, this period, this year.
    QLabel *DayChargeLbl = nullptr, *DayConnectTimeLbl = nullptr, *DaySumCsLbl = nullptr, *TodayTEsLbl = nullptr;
    QLabel *MonthChargeLbl = nullptr, *MonthConnectTimeLbl = nullptr, *MonthSumCsLbl = nullptr, *MonthTEsLbl = nullptr;
    QLabel *YearChargeLbl = nullptr, *YearConnectTimeLbl = nullptr, *YearSumCsLbl = nullptr, *YearTEsLbl = nullptr;
    // The budget.
    QLabel *BudgetLabel = nullptr, *UsedBudgetLabel = nullptr, *AvailBudgetLabel = nullptr;
    // Copies of the main window's indicators.
    QLabel *B1Label = nullptr, *B2Label = nullptr, *CurrMonitorDevice = nullptr;
    QToolButton* RefreshImage = nullptr;
    QTreeWidget* LV = nullptr;
    QCheckBox* ShowOnMainFormShowChkBox = nullptr;
    // "Schließen" and Escape hide the window.
    QPushButton* CloseBtn = nullptr;
    TRePosApp* RePos = nullptr;

    // The running figures of a tick: units, seconds, whether no connection is metered, the cost,
    // the current provider entry's provider (-1 none) and its free seconds left.
    void UpdateValues(std::int32_t units, std::int32_t seconds, bool notMetering, double cost, int providerIndex,
                      std::int32_t freeSeconds);
    // Today's, the period's and the year's totals, the budget and the provider list.
    void RebuildTotals(int providerIndex);
    // The user's providers; the free time of `providerIndex` comes from the running figures.
    void RefreshProviderList(int providerIndex);
    // The channel labels and the monitored device as the main window shows them.
    void CopyIndicators();

    double Budget() const { return budget_; }
    double BudgetUsed() const { return used_; }

protected:
    void showEvent(QShowEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    void showBudget();
    void setColour(QLabel* label, bool red);

    ShellContext& ctx_;
    std::int32_t units_ = 0, seconds_ = 0, freeSeconds_ = 0;
    double cost_ = 0, budget_ = 0, used_ = 0;
};

} // namespace kalmora
