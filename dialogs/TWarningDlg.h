#pragma once
// The warning window: a small top-level window, always on top, that shows an exceeded limit,
// the budget reached (with the choice of the next budget warning) or a change of the tariff.
// Each raised warning opens a window of its own; several may be open at once; each frees
// itself when closed.

#include <QDialog>
#include <QPointer>
#include <QVector>

#include "settings/Services.h"
#include "settings/WarningModel.h"

class QButtonGroup;
class QLabel;
class QPushButton;
class QStackedWidget;
class QToolButton;

namespace kalmora {

class TIniEntries;

class TWarningDlg : public QDialog {
    Q_OBJECT
public:
    TWarningDlg(const WarningView& view, IWarningActions& actions);

    QStackedWidget* WarningNotebook = nullptr;
    QPushButton* CloseBtn = nullptr;
    QPushButton* DisconnectBtn = nullptr;
    QLabel *MoneyLabel = nullptr, *UnitLabel = nullptr;
    QLabel *TimeLabel = nullptr, *TimeLabel1 = nullptr, *TimeLabel2 = nullptr, *TimeLabel3 = nullptr;
    QLabel *WarningMonthBudgetLabel = nullptr, *MonthBudgetValue = nullptr;
    QToolButton *MPercentCancel = nullptr, *MPercent5 = nullptr, *MPercent10 = nullptr, *MPercent15 = nullptr,
                *MPercent20 = nullptr;
    QLabel* TariffChangeLabel = nullptr;

    // Escape and the window's close button act like "Schließen".
    void reject() override;

public slots:
    void CloseBtnClick();
    void DisconnectBtnClick();

protected:
    void showEvent(QShowEvent* e) override; // FormShow

private:
    void buildPages();
    int chosenBudgetStep() const;
    IWarningActions& actions_;
    QButtonGroup* budgetGroup_ = nullptr;
    bool closing_ = false;
};

// Opens the warning windows for the core.
class QtWarningPresenter : public IWarningPresenter {
public:
    // `settings`: the live settings (the form font).
    explicit QtWarningPresenter(const TIniEntries& settings) : settings_(settings) {}
    // Windows still open when the presenter ends are closed without asking the core again.
    ~QtWarningPresenter() override;

    void ShowWarning(const WarningView& view, IWarningActions& actions) override;

    // The windows that are open now.
    QVector<TWarningDlg*> openWindows() const;

private:
    const TIniEntries& settings_;
    QVector<QPointer<TWarningDlg>> windows_;
};

} // namespace kalmora
