#pragma once
// The new-connection wizard: a template, the tariff by hand, or never record the connection.
// It only collects the choice; the classifier applies it.

#include <QDialog>

#include <functional>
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

// What the wizard shows besides the classifier's input.
struct NewConnectionWizardContext {
    std::vector<TConnectionTemplate> Templates; // the offered templates (already filtered)
    std::string StructureTitle, Zone;
    bool CityWeekend = false, Sofortrabatt = false, ISDNDouble = false;
    std::vector<std::string> Providers; // the user's providers
    // "Ändern": another tariff structure and zone for the main window, chosen by the user; gives
    // the structure title and zone in force afterwards. `calcProvider`: the provider is charged
    // too (a zone without prices is then expected). Empty: the button stays disabled.
    std::function<std::pair<std::string, std::string>(bool calcProvider)> ChangeTariff;
};

class TNewConnectionFoundDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr const char* kNext = "Weiter >";
    static constexpr const char* kFinish = "Fertig stellen";

    TNewConnectionFoundDlg(const NewConnectionWizardInput& input, NewConnectionWizardContext context,
                           QWidget* parent = nullptr);
    NewConnectionWizardResult Result() const;
    int PageIndex() const;

    void done(int r) override;

protected:
    void closeEvent(QCloseEvent* e) override;

private:
    bool MayClose() const;
    void Next();
    void Back();
    void ChoiceChanged();
    void EnterPage(int page);
    void FillList(bool showAll);
    void SetFinish(bool finish, bool enabled);

    NewConnectionWizardInput input_;
    NewConnectionWizardContext ctx_;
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
    // `context`: called each time the wizard opens, for the current templates, tariff and providers.
    explicit TNewConnectionWizardUi(std::function<NewConnectionWizardContext()> context, QWidget* parent = nullptr)
        : context_(std::move(context)), parent_(parent) {}
    NewConnectionWizardResult Run(const NewConnectionWizardInput& input) override;

private:
    std::function<NewConnectionWizardContext()> context_;
    QWidget* parent_;
};

} // namespace kalmora
