#pragma once
// "Kalmora Einrichtungshilfe": the set-up start page. Nine links ("Ich möchte...") run one or
// several of the main window's configuration commands; the page itself stores nothing, its
// opener sets and reads the check box "show at every start".

#include <QDialog>

#include <array>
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

// What the page needs of the main window. The program's is ShellFirstCfgServices (shell/);
// tests give fakes.
class IFirstCfgServices {
public:
    virtual ~IFirstCfgServices() = default;
    // Runs a command of the main window; `restricted` stands for the connection grid as sender
    // (the tray icon is not active), which the program configuration takes as its restricted
    // mode and the provider configuration as its first configuration.
    virtual void RunCommand(MainCommand command, bool restricted) = 0;
    virtual bool TariffFilesEnabled() = 0; // the command "Gebhrendateizuweisen1" is enabled
    virtual bool BudgetEnabled() = 0;      // the command "BudgetCfg" is enabled
    virtual bool TrayIconActive() = 0;     // the main tray icon is active
    virtual IMessages& Messages() = 0;
};

// The commands of a link's tag, in the order they run (tag 8 and unknown tags: none).
std::vector<MainCommand> FirstCfgActions(int tag);

class TFirstCfgDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int kLinkCount = 9;
    static constexpr int kLookIntervalMs = 500;
    explicit TFirstCfgDlg(IFirstCfgServices& services, QWidget* parent = nullptr);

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
    IFirstCfgServices& services_;
};

// The opener's road: shows the page with the box set from `showOnStartup` and returns the box.
bool ShowFirstCfgPage(IFirstCfgServices& services, bool showOnStartup, bool office97Font, QWidget* parent = nullptr);

} // namespace kalmora
