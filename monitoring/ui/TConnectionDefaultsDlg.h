#pragma once
// "Voreinstellungen für Verbindungsziele": the current user's connection defaults, and the
// editor of one entry with its programs ("Neuer Verbindungseintrag" / "Verbindungseintrag ändern").

#include <QDialog>

#include <optional>
#include <string>
#include <vector>

#include "monitoring/ConnectionDefaultsList.h"

class QAction;
class QCheckBox;
class QComboBox;
class QListWidget;
class QMenu;
class QPushButton;
class QSpinBox;
class QStatusBar;
class QToolButton;
class QTreeWidget;

namespace kalmora {

class IHelp;
class IMessages;
class TFileIO;
class TProviderClass;
class TTarifManagerClass;

// The live settings a new entry starts from ("Neu").
struct ConnectionDefaultsStart {
    std::string User, TariffFile; // the logged-on user, the current structure file
    std::string Provider;         // the current provider entry; empty: none
    bool CityPlus = false, CityWeekend = false, ISDNDouble = false;
    TDiscountBlock Discounts;     // 10plus and the instant discount of the live settings
};

// What the connection-defaults windows ask of the program (ShellConnectionDefaultsServices in the
// program, a fake in tests): the tariffs, providers, categories, users and the phonebook, and
// the main window's dialogs behind the editor's buttons. Every button that needs one is enabled.
class IConnectionDefaultsServices {
public:
    virtual ~IConnectionDefaultsServices() = default;
    virtual ConnectionDefaultsStart LiveSettings() = 0;
    // The zone names of a structure file, and its title.
    virtual std::vector<std::string> Zones(const std::string& tariffFile) = 0;
    virtual std::string TariffTitle(const std::string& tariffFile) = 0;
    // A user's provider entries (provider index, name), and a provider's name ("n/a" when unknown).
    virtual std::vector<std::pair<std::int32_t, std::string>> UserProviders(const std::string& user) = 0;
    virtual std::string ProviderName(std::int32_t index) = 0;
    // The categories of "Cats.dat" in file order (id, name); "Hinzufügen..." opens the category
    // list "Kategorien verwalten" over the same file.
    virtual std::vector<std::pair<std::uint8_t, std::string>> Categories() = 0;
    virtual void EditCategories(QWidget* owner) = 0;
    // The phonebook entry whose number a name is (empty: none).
    virtual std::string EntryNameOfNumber(const std::string& number) = 0;
    // Every user name ("Nutzer wechseln...").
    virtual std::vector<std::string> Users() = 0;
    // "Andere Telefonanbieter...": the main window's structure and zone selection, the editor's
    // file and zone in, the chosen ones out; false when cancelled.
    virtual bool SelectTariffs(std::string& tariffFile, std::string& zone) = 0;
    // "Provider hinzufügen/entfernen": the main window's provider configuration.
    virtual void ConfigureProviders() = 0;
    virtual IMessages& Messages() = 0;
    virtual IHelp& Help() = 0;
    // The form font of the settings (the discount dialog's).
    virtual bool Office97Font() = 0;
};

// The categories of the store in file order (id and name).
std::vector<std::pair<std::uint8_t, std::string>> CategoriesOf(TTarifManagerClass& engine);
// The checks of the list's filling over the user store and the provider tariffs: a vanished user
// is replaced by the first user, a vanished provider removed (providers may be null: no check).
TConnectionDefaultsList::Checks ConnectionDefaultsChecks(TFileIO& io, const TProviderClass* providers);

// The parameter prompt's rule: every double quote is removed; a non-empty result is stored
// enclosed in double quotes, an empty one clears the parameters.
std::string StoredParameters(const std::string& entered);
std::string ShownParameters(const std::string& stored);

// A program list with its add ("Anwendung suchen."), delete and properties buttons, as the
// connection editor and the connection-detection dialog use it.
class TUserDefAppsBox : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxPrograms = 20;
    // Programs are chosen with the desktop's file chooser and their parameters asked in an input
    // box, both through ExecModal.
    TUserDefAppsBox(std::uint8_t phase, bool closeToggle, const char* objectName, QWidget* parent = nullptr);
    void SetApps(const std::vector<TUserDefAppContent>& apps);
    const std::vector<TUserDefAppContent>& Apps() const { return apps_; }
    QListWidget* View() const { return view_; }
    void SetListEnabled(bool on);

    void AddProgram();
    void DeleteProgram();
    void SetParameters();
    void SetShowState(std::int32_t showCmd);
    void ToggleCloseAtEnd();

signals:
    void Changed();

private:
    TUserDefAppContent* Selected();
    void UpdateButtons();

    std::uint8_t phase_;
    bool closeToggle_;
    bool listEnabled_ = true;
    std::vector<TUserDefAppContent> apps_;
    QListWidget* view_;
    QToolButton *add_, *del_, *props_;
};

class TConnectionDefaultsEditDlg : public QDialog {
    Q_OBJECT
public:
    TConnectionDefaultsEditDlg(IConnectionDefaultsServices& services, const ConnectionDefaultsEditorValues& values,
                               bool change, QWidget* parent = nullptr);
    ConnectionDefaultsEditorValues Values() const;

    // The program lists: 0 after connecting, 1 after disconnecting.
    TUserDefAppsBox* Programs(int list) const { return boxes_[list]; }
    // The categories as the editor lists them now (after "Hinzufügen..." those of the store).
    const std::vector<std::pair<std::uint8_t, std::string>>& Categories() const { return categories_; }

    // The handlers (also reached through their buttons and fields).
    void ConnectionNameExit();
    void ZoneExit();
    void TarifSelectBtnClick();
    void ProviderCfgBtnClick();
    void AddCatBtnClick();
    void UserChangeBtnClick();
    // "Rabatt 10plus && Sofortrabatt für diese Verbindung festlegen...": the discount dialog on the
    // editor's copy, the instant discount off while CityPlus or CityWeekend is ticked.
    void RSCfgBtnClick();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void UpdateButtons();
    void FillProviders(const std::string& chosen, std::int32_t index);
    void FillCategories();
    void FillZones(const std::string& zone);
    int Say(const std::string& text, int kind);

    IConnectionDefaultsServices& s_;
    ConnectionDefaultsEditorValues v_;
    std::vector<std::pair<std::uint8_t, std::string>> categories_;
    TUserDefAppsBox* boxes_[2];
    QComboBox *name_, *zone_, *providers_, *cat_;
    QCheckBox *providerBox_, *ctBox_, *isdn_, *cp_, *cw_;
    QSpinBox* ct_;
    QToolButton *tariffBtn_, *providerCfgBtn_;
    QPushButton *addCatBtn_, *userBtn_, *rsCfgBtn_, *save_;
    bool leaving_ = false;
};

class TConnectionDefaultsDlg : public QDialog {
    Q_OBJECT
public:
    TConnectionDefaultsDlg(TConnectionDefaultsList& list, IConnectionDefaultsServices& services,
                           QWidget* parent = nullptr);

    void New();
    void Edit();
    void Delete();
    void Ignore();
    void NoCalc();
    void Refresh();

    // The pop-up menu of the list: new, change, delete, ignore, never record (Insert, Enter,
    // Delete, Space, F10), each following its button.
    QMenu* PopupMenu() const { return popup_; }
    // The hidden mirror of "never use connection defaults" for the main window.
    QCheckBox* NeverUseDefaultsChkBox;

    void reject() override; // closes only while the toolbar is enabled

protected:
    void showEvent(QShowEvent* event) override;

private:
    // A row's texts from its entry, and the columns fitted to them.
    void UpdateRow(int row);
    void fillRow(int row); // the texts only
    void fitWindowToList();
    void SelectionChanged();
    void SetToolbarEnabled(bool on);
    // The editor modally over `start`; the values on "Speichern".
    std::optional<ConnectionDefaultsEditorValues> RunEditor(const ConnectionDefaultsEditorValues& start, bool change);

    TConnectionDefaultsList& list_;
    IConnectionDefaultsServices& s_;
    std::vector<std::pair<std::uint8_t, std::string>> categories_;
    QTreeWidget* view_;
    QToolButton *newBtn_, *editBtn_, *delBtn_, *userBtn_, *noCalcBtn_;
    QPushButton* closeBtn_;
    QAction *newAct_, *editAct_, *delAct_, *userAct_, *noCalcAct_;
    QMenu* popup_;
    QStatusBar* status_;
};

} // namespace kalmora
