#pragma once
// "Voreinstellungen für Verbindungsziele": the current user's connection defaults, and the
// editor of one entry with its programs ("Neuer Verbindungseintrag" / "Verbindungseintrag ändern").

#include <QDialog>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "monitoring/ConnectionDefaultsList.h"

class QCheckBox;
class QComboBox;
class QListWidget;
class QPushButton;
class QSpinBox;
class QStatusBar;
class QTreeWidget;

namespace kalmora {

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
    std::vector<std::pair<std::uint8_t, std::string>> Categories;
    std::function<std::string(const std::string& number)> EntryNameOfNumber;
    // Test hooks in place of the file and input dialogs; unset: the real ones.
    std::function<std::string()> ChooseProgram;
    std::function<std::optional<std::string>(const std::string& title, const std::string& current)> AskParameters;
};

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

private:
    void UpdateButtons();
    void FillProviders(const std::string& chosen, std::int32_t index);

    const ConnectionDefaultsServices& s_;
    ConnectionDefaultsEditorValues v_;
    TUserDefAppsBox* boxes_[2];
    QComboBox *name_, *zone_, *providers_, *cat_;
    QCheckBox *providerBox_, *ctBox_, *isdn_, *cp_, *cw_;
    QSpinBox* ct_;
    QPushButton* save_;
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

private:
    void UpdateRow(int row);
    void SelectionChanged();

    TConnectionDefaultsList& list_;
    const ConnectionDefaultsServices& s_;
    QTreeWidget* view_;
    QPushButton *newBtn_, *editBtn_, *delBtn_, *userBtn_, *noCalcBtn_;
    QStatusBar* status_;
};

} // namespace kalmora
