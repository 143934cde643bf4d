#pragma once
// "Kalmora Einrichtungshilfe": the set-up start page. Nine links ("Ich möchte...") run one or
// several of the main window's configuration commands; the page itself stores nothing, its
// opener sets and reads the check box "show at every start".

#include <QDialog>

#include <array>
#include <functional>
#include <vector>

class QCheckBox;
class QLabel;
class QPushButton;
class QTimer;

namespace kalmora {

class IMessages;
class THTTPLabel;

// The main window's commands that the links run.
enum class MainCommand {
    Providerzuweisen,
    Sondertarife,
    ProgrammKonfiguration,
    Netzdienste,
    VerbindungsaufbaudurchKalmora,
    BeiVerbindung,
    AutoDisconnectCfg,
    LeastCostRouting,
    Gebhrendateizuweisen,
    Abrechnungsperioden,
    BudgetCfg,
};

// What the page needs of the main window.
struct FirstCfgCommands {
    // Runs a command; `restricted` stands for the connection grid as sender (the tray icon is
    // not active yet), which the program configuration takes as its restricted mode.
    std::function<void(MainCommand command, bool restricted)> run;
    std::function<bool()> tariffFilesEnabled; // the command "Gebhrendateizuweisen1" is enabled
    std::function<bool()> budgetEnabled;      // the command "BudgetCfg" is enabled
    std::function<bool()> trayIconActive;     // the main tray icon is active
    IMessages* messages = nullptr;
};

// The commands of a link's tag, in the order they run (tag 8 and unknown tags: none).
std::vector<MainCommand> FirstCfgActions(int tag);

class TFirstCfgDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int kLinkCount = 9;
    static constexpr int kLookIntervalMs = 500;
    explicit TFirstCfgDlg(FirstCfgCommands commands, QWidget* parent = nullptr);

    // The link of a tag (0..7, 9); null for tag 8.
    THTTPLabel* Link(int tag) const;
    void CfgLabelClick(int tag);
    // Enables the tariff-files link and the two links of the budget command as the commands are.
    void MainLookTimerTimer();

    std::array<THTTPLabel*, kLinkCount> CfgLabels{}; // CfgLabel1 .. CfgLabel8, CfgLabel10
    QLabel* MarkerLabel;
    QLabel* Icon1;
    QLabel* Icon2;
    QCheckBox* ShowOnStartUpChkBox;
    QPushButton* CloseBtn;
    QTimer* MainLookTimer;

protected:
    void showEvent(QShowEvent* event) override;

private:
    FirstCfgCommands commands_;
};

// The opener's road: shows the page with the box set from `showOnStartup` and returns the box.
bool ShowFirstCfgPage(const FirstCfgCommands& commands, bool showOnStartup, bool office97Font,
                      QWidget* parent = nullptr);

} // namespace kalmora
