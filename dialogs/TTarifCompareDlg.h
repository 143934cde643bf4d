#pragma once
// The tariff comparison "Tarifvergleich": what one telephone call (date, start and end or
// duration) costs in every zone of a region group of every chosen tariff structure, cheapest
// first, with a printout; and TPhoneProviderSelectDlg, the choice of the structures.
// The pricing is the engine's tariff tool (engine/TariffTools.h).

#include <QDialog>

#include <memory>
#include <vector>

#include "dialogs/TariffToolParts.h"
#include "engine/TariffTools.h"

class QGroupBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTimer;
class QToolButton;
class QTreeWidget;

namespace kalmora {

class IMessages;
class TMyCheckListBox;
class TTarifManagerClass;

class TPhoneProviderSelectDlg : public QDialog {
public:
    explicit TPhoneProviderSelectDlg(QWidget* parent = nullptr);

    TMyCheckListBox* SelLB;
    QPushButton* OKBtn;
    QPushButton* CancelBtn;
    QPushButton* SelNoneBtn;
    QPushButton* SelAllBtn;

    void SelLBClick();
    void SelNoneBtnClick();
    void SelAllBtnClick();
};

class TTarifCompareDlg : public TariffToolDialog {
public:
    // `printer` opens the printer for the printout (null: printing fails with the message).
    TTarifCompareDlg(TTarifManagerClass& engine, TextPrinterChooser printer, QWidget* parent = nullptr);
    ~TTarifCompareDlg() override;

    QGroupBox* GroupBox;
    QLineEdit* EntryDate;
    QLineEdit* EntryTimeFrom;
    QLineEdit* EntryTimeTo;
    QLineEdit* EntryConnectTime;
    QToolButton* FTagBtn;
    QToolButton* CWBtn;
    QGroupBox* GB;
    TMyCheckListBox* RegionGroup;
    QTreeWidget* CheapList;
    QPushButton* PhoneProviderSelectBtn;
    QPushButton* CalcBtn;
    QPushButton* PrintBtn;
    QPushButton* CloseBtn;
    QLabel* MomentLabel;
    QProgressBar* ProgressBar;
    // The first tick of ShowTimer: loads every structure.
    void ShowTimerTimer() override;
    void EntryDateExit();
    void EntryTimeFromExit();
    void EntryTimeToExit();
    void EntryConnectTimeExit();
    void RegionGroupClick();
    void PhoneProviderSelectBtnClick();
    void CalcBtnClick();
    void PrintBtnClick();
    void CheapListChange();

    int SelectedRegionGroup() const;
    void ClearResultList();
    // The rows shown, in list order.
    const std::vector<TCalcInfo>& Rows() const { return rows_; }
    // Closing is refused while loading or computing.
    bool FormCloseQuery() const override;

protected:
    void FirstShow() override { EntryConnectTimeExit(); }
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setBusy(bool busy);
    void timeExit(QLineEdit* edit, bool& valid, const char* field);
    std::int64_t seconds(const QLineEdit* edit) const;
    bool blankTime(const QLineEdit* edit) const;
    QString timeText(int h, int m, int s) const;

    TTarifManagerClass& engine_;
    std::unique_ptr<ToolProgressBar> progress_;
    std::vector<TCalcInfo> rows_;
    bool dateValid_ = false, fromValid_ = false, toValid_ = false, durationValid_ = false;
};

// Opens the comparison modally (the main window's "Tarifvergleich...").
int RunTarifCompareDialog(TTarifManagerClass& engine, const TextPrinterChooser& printer, QWidget* parent);

} // namespace kalmora
