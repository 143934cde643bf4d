#pragma once
// The logged-on user's Internet providers: "Provider konfigurieren" (the list with the figures
// of the selected entry; add, delete, properties), "Neuen Provider hinzufügen" and "Provider
// aktivieren". Every figure comes from the provider tariffs for the logged-on user; adding and
// deleting save "Provider.dat" at once.

#include <QDialog>
#include <QIcon>

#include <cstdint>
#include <functional>
#include <string>

class QLabel;
class QPushButton;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace kalmora {

class IMessages;
class TMyCheckListBox;
class THelpToolsClass;
class TProviderClass;
struct TUserProviderEntry;

// What the provider dialogs need of the main window.
struct ProviderDialogContext {
    TProviderClass& providers;
    THelpToolsClass& tools;       // billing periods, hours and money texts
    std::string user;             // the logged-on user
    std::function<bool()> metering{}; // a connection is being metered (unset: none)
    IMessages* messages = nullptr;  // unset: the program's box
    QIcon providerIcon{};         // the main window's provider image
    bool office97Font = false;
    bool isMetering() const { return metering && metering(); }
};

// The figures of one of the user's providers as the dialogs show them.
struct ProviderFigures {
    std::string granted;   // granted free hours, "hh:mm:ss Stunden"
    std::string left;      // free hours left in today's billing month
    std::string baseFee;   // base fee per month in the currency format
    bool perDay = false;   // free hours are granted per day
    std::string grantedCaption() const;
};
// The granted and left free time use the entry's share.
ProviderFigures ProviderFiguresOf(const ProviderDialogContext& ctx, int providerIndex);
// The remaining free time of today's billing month (a period not yet set: the whole grant).
std::int32_t RemainingFreeTimeToday(const ProviderDialogContext& ctx, int providerIndex);
// The billing period that holds today.
void TodaysPeriod(THelpToolsClass& tools, std::int32_t& month, std::int32_t& year);

class TProviderCfgDlg : public QDialog {
    Q_OBJECT
public:
    explicit TProviderCfgDlg(ProviderDialogContext ctx, QWidget* parent = nullptr);

    // Filled by the opener: one item per entry of the user, in list order.
    void AddEntry(TUserProviderEntry* entry);
    void SetFirstConfig(bool on);
    TUserProviderEntry* SelectedEntry() const;
    // The figures of the selected entry and the buttons' states.
    void UpdateInformation();

    QLabel* Label1;
    QTreeWidget* LV;
    QToolButton* AddBtn;
    QToolButton* DelBtn;
    QToolButton* PropertiesBtn;
    QLabel* Label2;
    QLabel* FreeHoursLabel;
    QLabel* AvailFreeHoursLabel;
    QLabel* Label4;
    QLabel* BaseValueLabel;
    QLabel* FirstCfgLabel;
    QPushButton* SaveBtn;

    void AddBtnClick();
    void DelBtnClick();
    void PropertiesBtnClick();

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QTreeWidgetItem* addItem(TUserProviderEntry* entry);
    void fitColumn();
    ProviderDialogContext ctx_;
};

class TProviderAddDlg : public QDialog {
    Q_OBJECT
public:
    // Lists every provider of the catalogue; an empty catalogue is reported here.
    explicit TProviderAddDlg(ProviderDialogContext ctx, QWidget* parent = nullptr);

    // Drops the first line of that provider (the opener does it for each entry the user has).
    void RemoveProvider(int providerIndex);
    // The checked line's provider, -1 when none.
    int ChosenProvider() const { return chosen_; }
    QString ChosenName() const;

    TMyCheckListBox* ProvidersLB;
    QLabel* Label2;
    QLabel* FreeHoursLabel;
    QLabel* Label4;
    QLabel* BaseValueLabel;
    QPushButton* OKBtn;
    QPushButton* CancelBtn;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void providersClick();
    ProviderDialogContext ctx_;
    int chosen_ = -1;
    bool inClick_ = false;
};

class TProviderActivateDlg : public QDialog {
    Q_OBJECT
public:
    explicit TProviderActivateDlg(ProviderDialogContext ctx, QWidget* parent = nullptr);
    int ChosenProvider() const { return chosen_; }

    QLabel* Label1;
    QTreeWidget* LV;
    QPushButton* OKBtn;
    QPushButton* CancelBtn;

private:
    void lvChange();
    int chosen_ = 0;
};

// TMainMoreDlgs.ShowProviderConfig: the configuration dialog filled with the user's entries
// (`firstConfig` shows the hint of the set-up start page); the entries are saved afterwards.
// Returns whether the user has a current provider (the "Provider verwenden" command's check).
bool ShowProviderConfig(const ProviderDialogContext& ctx, bool firstConfig, QWidget* parent = nullptr);
// "Provider verwenden": the chosen provider index after OK, else -1.
int ChooseProviderToActivate(const ProviderDialogContext& ctx, QWidget* parent = nullptr);

} // namespace kalmora
