#pragma once
// "Voreinstellungen für Verbindungsziele": the current user's connection defaults, and the
// editor of one entry with its programs ("Neuer Verbindungseintrag" / "Verbindungseintrag ändern").

#include <QDialog>

#include <functional>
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

// What the dialogs need of the tariffs, providers, categories and the phonebook.
struct ConnectionDefaultsServices {
    std::string CurrentUser, CurrentTariffFile;
    std::string CurrentProvider; // empty: no provider current
    bool CityPlus = false, CityWeekend = false, ISDNDouble = false;
    TDiscountBlock Discounts;
    std::function<std::vector<std::string>(const std::string& tariffFile)> Zones;
    std::function<std::string(const std::string& tariffFile)> TariffTitle;
    std::function<std::vector<std::pair<std::int32_t, std::string>>(const std::string& user)> UserProviders;
    std::function<std::string(std::int32_t index)> ProviderName; // "n/a" when unknown
    std::vector<std::pair<std::uint8_t, std::string>> Categories; // in file order; see CategoryEngine
    std::function<std::string(const std::string& number)> EntryNameOfNumber;
    // Every user name, for "Nutzer wechseln..." (the button is disabled without it).
    std::function<std::vector<std::string>()> Users;
    // The main window's structure and zone selection: in the editor's file and zone, out the
    // chosen ones; false when cancelled. Unset: `TarifSelectBtn` is disabled.
    std::function<bool(std::string& tariffFile, std::string& zone)> SelectTariffs;
    // The main window's provider configuration. Unset (it is not built yet): the provider
    // button is disabled.
    std::function<void()> ConfigureProviders;
    // The category store: set, "Hinzufügen..." opens the category list on it and the categories
    // are read from it afterwards; unset, the button is disabled and `Categories` is used.
    TTarifManagerClass* CategoryEngine = nullptr;
    IMessages* Messages = nullptr; // null: the program's message box
    IHelp* Help = nullptr;
    // Test hooks in place of the file and input dialogs; unset: the real ones.
    std::function<std::string()> ChooseProgram;
    std::function<std::optional<std::string>(const std::string& title, const std::string& current)> AskParameters;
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
    TUserDefAppsBox(const ConnectionDefaultsServices& services, std::uint8_t phase, bool closeToggle,
                    const char* objectName, QWidget* parent = nullptr);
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

    const ConnectionDefaultsServices& s_;
    std::uint8_t phase_;
    bool closeToggle_;
    bool listEnabled_ = true;
    std::vector<TUserDefAppContent> apps_;
    QListWidget* view_;
    QPushButton *add_, *del_, *props_;
};

class TConnectionDefaultsEditDlg : public QDialog {
    Q_OBJECT
public:
    TConnectionDefaultsEditDlg(const ConnectionDefaultsServices& services, const ConnectionDefaultsEditorValues& values,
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

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void UpdateButtons();
    void FillProviders(const std::string& chosen, std::int32_t index);
    void FillCategories();
    void FillZones(const std::string& zone);
    int Say(const std::string& text, int kind);

    const ConnectionDefaultsServices& s_;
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
    TConnectionDefaultsDlg(TConnectionDefaultsList& list, const ConnectionDefaultsServices& services,
                           QWidget* parent = nullptr);
    // Runs the editor modally; tests replace it to fill in the values.
    std::function<std::optional<ConnectionDefaultsEditorValues>(const ConnectionDefaultsEditorValues& start, bool change)>
        RunEditor;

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

private:
    void UpdateRow(int row);
    void SelectionChanged();
    void SetToolbarEnabled(bool on);

    TConnectionDefaultsList& list_;
    const ConnectionDefaultsServices& s_;
    std::vector<std::pair<std::uint8_t, std::string>> categories_;
    QTreeWidget* view_;
    QPushButton *newBtn_, *editBtn_, *delBtn_, *userBtn_, *noCalcBtn_, *closeBtn_;
    QAction *newAct_, *editAct_, *delAct_, *userAct_, *noCalcAct_;
    QMenu* popup_;
    QStatusBar* status_;
};

} // namespace kalmora
