#pragma once
// "Budgetkonfiguration": one user's budgets of one year, one billing period at a time.
// TBudgetConfigModel holds the dialog's decisions and its copy of the budgets, used amounts and
// completion flags; TBudgetCfgDlg is the window over it.

#include <QDialog>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace kalmora {

class TBudgetClass;

class TBudgetConfigModel {
public:
    explicit TBudgetConfigModel(TBudgetClass& engine);

    // Lists (the main window's period names and years, all users).
    std::vector<std::string> UserNames;
    std::vector<std::string> PeriodNames;
    std::vector<int> Years;
    bool UserListEnabled = false; // only with right 3
    int UserIndex = 0, YearIndex = 0, PeriodIndex = 0;

    // The copy of the selected user's year.
    std::array<double, 12> Budgets{};
    std::array<double, 12> Used{};
    std::array<std::uint8_t, 13> Flags{};
    std::string CopyUser;
    int CopyYear = 0;

    struct Display {
        std::string Used, Budget, Rest, Percent;
        bool RestRed = false;
        bool Finished = false;
    };

    void SelectCurrentPeriod(); // today's period and year, and load
    void SelectUser(int index);
    void SelectYear(int index);
    void SelectPeriod(int index);
    void Load();
    Display Shown() const;
    int Period() const { return PeriodIndex + 1; }

    // The amount field was left / the check box clicked: a value that differs is stored and saved.
    void SetBudget(double amount);
    void SetFinished(bool finished);
    // "Füllen": asks, and on Yes gives every later period the amount; true when filled.
    bool FillFollowing(double amount);
    // "Rücksetzen": asks when something was used, and on Yes sets the period's use to 0.
    bool ResetUsed();
    // Reads an amount typed in the locale's form ("1.234,50", "12"); false when it does not read.
    bool ParseAmount(const std::string& text, double& amount) const;
    std::string AmountText(double amount) const;

private:
    void save(bool withUsed);
    TBudgetClass& engine_;
};

class TBudgetCfgDlg : public QDialog {
    Q_OBJECT
public:
    // `finishEditable` false: the completion check box is disabled (opened from the completion dialog).
    TBudgetCfgDlg(TBudgetClass& engine, bool finishEditable, QWidget* parent = nullptr);
    TBudgetConfigModel& Model() { return model_; }

    QComboBox* UserNamesCB;
    QComboBox* YearsCB;
    QComboBox* MonthsCB;
    QLineEdit* MonthBudgetEdit;
    QLabel* MonthBudgetUsed;
    QLabel* ResultMonthBudget;
    QLabel* ResultMonthBudgetPercent;
    QCheckBox* FinishChckBox;
    QPushButton* MonthFillBtn;
    QPushButton* MonthResetBtn;
    QPushButton* CurrentMonthBtn;
    QPushButton* CloseBtn;

    void Refresh();             // shows the model's selection and display
    void CommitBudgetEdit();    // leaving the amount field

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setControlsEnabled(bool on);
    TBudgetConfigModel model_;
    bool refreshing_ = false;
};

} // namespace kalmora
