#pragma once
// The new-connection wizard: a template, the tariff by hand, or never record the connection.
// It only collects the choice; the classifier applies it.

#include <QDialog>

#include <string>
#include <utility>
#include <vector>

#include "monitoring/ConnectionTemplates.h"
#include "monitoring/TConnectionsDefaultsChecker.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QStackedWidget;
class QTreeWidget;

namespace kalmora {

class IHelp;
class IMessages;

// The tariff settings in force when the wizard opens.
struct WizardTariffState {
    std::string StructureTitle, Zone;
    bool CityWeekend = false, Sofortrabatt = false, ISDNDouble = false;
};

// What the wizard asks of the program (ShellNewConnectionWizardServices in the program, a fake in
// tests). Every button that needs one of these is enabled.
class INewConnectionWizardServices {
public:
    virtual ~INewConnectionWizardServices() = default;
    // The templates of the program folder's "ConnTempEx.dat" that can be offered (their tariff
    // file compiled in the data folder, their provider known); false when the file cannot be read.
    virtual bool LoadTemplates(std::vector<TConnectionTemplate>& templates) = 0;
    virtual WizardTariffState CurrentTariff() = 0;
    // The logged-on user's providers.
    virtual std::vector<std::string> UserProviders() = 0;
    // "Ändern": another tariff structure and zone for the main window, chosen by the user; gives
    // the structure title and zone in force afterwards. `calcProvider`: the provider is charged
    // too (a zone without prices is then expected).
    virtual std::pair<std::string, std::string> ChangeTariff(bool calcProvider) = 0;
    // "Hinzufügen": the provider configuration; gives the user's providers afterwards.
    virtual std::vector<std::string> ConfigureProviders() = 0;
    virtual IMessages& Messages() = 0;
    virtual IHelp& Help() = 0;
    // The form font of the settings (the discount dialog's).
    virtual bool Office97Font() = 0;
};

class TNewConnectionFoundDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr const char* kNext = "Weiter >";
    static constexpr const char* kFinish = "Fertig stellen";

    TNewConnectionFoundDlg(const NewConnectionWizardInput& input, INewConnectionWizardServices& services,
                           QWidget* parent = nullptr);
    NewConnectionWizardResult Result() const;
    int PageIndex() const;

    void done(int r) override;

protected:
    void closeEvent(QCloseEvent* e) override;
    // Comes to the front and takes the focus: the main window may be away in the tray.
    void showEvent(QShowEvent* e) override;

private:
    // Runs `open` (a window of the main window's: the tariff choice, the provider configuration)
    // with the wizard no longer kept above other windows, so that window comes in front of it.
    template <class Open>
    auto besideMainWindowDialog(Open open);
    bool MayClose() const;
    void Next();
    void Back();
    void ChoiceChanged();
    void EnterPage(int page);
    void FillList(bool showAll);
    void SetFinish(bool finish, bool enabled);
    void FillProviders(const std::vector<std::string>& providers);
    // "Rabatt 10plus && Sofortrabatt": the discount dialog on the wizard's copy.
    void RSCfgBtnClick();

    NewConnectionWizardInput input_;
    INewConnectionWizardServices& services_;
    TDiscountBlock discounts_; // the wizard's copy of the live discount block
    std::vector<TConnectionTemplate> templates_;
    bool templatesLoaded_ = false;
    bool listFilled_ = false;
    std::vector<int> shown_;

    QStackedWidget* pages_;
    QRadioButton *rb1_, *rb2_, *noCalc_;
    QListWidget* lv_;
    QCheckBox* autoIsdn_;
    QPushButton* showCs_;
    QLineEdit *providerTitle_, *tariff_;
    QCheckBox *cw_, *sr_, *isdn_;
    QComboBox* provider_;
    QCheckBox* calcProvider_;
    QTreeWidget* ready_;
    QPushButton *next_, *back_;
};

// The wizard as the classifier sees it: shows the dialog modally over the main window.
class TNewConnectionWizardUi : public INewConnectionWizard {
public:
    explicit TNewConnectionWizardUi(INewConnectionWizardServices& services, QWidget* parent = nullptr)
        : services_(services), parent_(parent) {}
    NewConnectionWizardResult Run(const NewConnectionWizardInput& input) override;

private:
    INewConnectionWizardServices& services_;
    QWidget* parent_;
};

} // namespace kalmora
