#pragma once
// The entry form and the category dialogs:
//   TEntryEditDlg   "Eintrag": adding a connection entry by hand or changing a stored one. The
//                   caller fills it (Fill), shows it through ExecModal, and on Accepted reads
//                   Values(), prices the entry and stores it (ApplyEntryForm copies the form into
//                   the record values).
//   TCatsEditDlg    "Kategorien verwalten": adds, changes and deletes categories; closing it
//                   writes the categories file.
//   TNewEditCatDlg  one category's name and description.

#include <QDialog>

#include <cstdint>
#include <string>
#include <vector>

#include "settings/TelTypes.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QToolButton;
class QTreeWidget;

namespace kalmora {

class IMessages;
class TTarifManagerClass;
struct ConnectionValues;

// The pure rules of the entry form's fields (texts as the masked fields give them).
namespace entryform {
// "dd<sep>mm<sep>yyyy": 10 characters, a real calendar day with a four-digit year.
bool ParseDate(const std::string& text, char sep, int& day, int& month, int& year);
// "hh<sep>mm<sep>ss": 8 characters, a time of day.
bool ParseTimeOfDay(const std::string& text, int& seconds);
// A duration "hh<sep>mm<sep>ss": hours at most 23, minutes and seconds below 60.
bool ParseDuration(const std::string& text, int& seconds);
// Two-digit hours, minutes and seconds; hours above 23 show as 00.
std::string ClockText(int seconds, char sep);
// End minus start, over midnight when negative; -1 when above 23:59:59.
int DurationBetween(int start, int end);
// Start plus duration, minus 86400 when the sum is above 86400.
int EndOf(int start, int duration);
// A data connection: the medium holds none of "Voice", "Fax" and "Unbekannt".
bool IsDataMedium(const std::string& medium);
} // namespace entryform

// What the entry form shows and gives back.
struct EntryFormValues {
    std::string date;            // "ddmmyyyy" (separators allowed)
    int start = 0, end = 0;      // seconds of the day
    std::vector<std::string> zones;
    std::string zone;
    std::vector<std::string> media;
    std::string medium;
    std::string target;
    std::uint8_t category = 0;   // 0 = "Keine Kategorie"
    bool cityPlus = false, holiday = false, cityWeekend = false;
    bool provider = false;
    std::vector<std::string> providerEntries; // the user's provider entries
    std::string providerEntry;
    bool sofortrabatt = false, isdnBundling = false;
    std::string tariffFile;      // the structure whose zones are listed
};

// Copies date, times, zone, medium, target, category and the option bits into record values;
// the charges are the caller's.
void ApplyEntryForm(const EntryFormValues& form, ConnectionValues& values);

// What the entry form asks of the program (ShellEntryFormServices in the program, a fake in
// tests). Every button of the form that needs one of these is enabled.
class IEntryFormServices {
public:
    virtual ~IEntryFormServices() = default;
    // The lead time of a target in seconds: its connection defaults, else the setting CT.
    virtual int LeadTimeOf(const std::string& target) = 0;
    // "Andere Telefonanbieter...": the main window's structure and zone selection, the form's
    // file and zone in, the chosen ones out; false when cancelled.
    virtual bool SelectTariffs(std::string& tariffFile, std::string& zone) = 0;
    // "Provider hinzufügen/entfernen": the provider configuration; gives the user's provider
    // entries afterwards.
    virtual std::vector<std::string> ConfigureProviders() = 0;
};

class TEntryEditDlg : public QDialog {
    Q_OBJECT
public:
    TEntryEditDlg(TTarifManagerClass& engine, IEntryFormServices& services, QWidget* parent = nullptr);

    void Fill(const EntryFormValues& values);
    EntryFormValues Values() const;
    bool Result() const { return result_; } // all four fields valid and the form accepted

    QLineEdit* EntryDate;
    QLineEdit* EntryTimeFrom;
    QLineEdit* EntryTimeTo;
    QLineEdit* EntryConnectTime;
    QComboBox* EntryTarifzoneCB;
    QToolButton* TarifSelectBtn;
    QComboBox* MediaTypeCB;
    QComboBox* TargetNameEdit;
    QComboBox* CatCB;
    QPushButton* AddBtn;
    QCheckBox* CPCheckBox;
    QCheckBox* FeiertagCheckBox;
    QCheckBox* CWCheckBox;
    QCheckBox* ProviderCheckBox;
    QComboBox* ProvidersCB;
    QToolButton* ProviderCfgBtn;
    QCheckBox* SRabattCheckBox;
    QCheckBox* ISDNDoubleCheckBox;
    QLabel* ChannelBundlingLabel;
    QPushButton* SaveBtn;
    QPushButton* CancelBtn;

    // The handlers of the fields (leaving a field runs them); each returns its field's validity.
    bool EntryDateExit();
    bool EntryTimeFromExit();
    bool EntryTimeToExit();
    bool EntryConnectTimeExit();
    void TargetNameEditExit();
    void FillCategories();
    void SaveBtnClick();
    void TarifSelectBtnClick();
    void AddBtnClick();
    void ProviderCfgBtnClick();

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void say(const std::string& text, int kind = 0);
    bool timeExit(QLineEdit* field, bool& flag, const char* fieldName);
    void computeDuration(QLineEdit* changed, bool& changedFlag);
    void computeEnd();
    void updateSaveEnabled();
    void fillProviders(const std::vector<std::string>& entries, const std::string& choose);
    bool empty(const QLineEdit* field) const;

    TTarifManagerClass& engine_;
    IEntryFormServices& services_;
    std::string tariffFile_;
    bool dateOk_ = false, fromOk_ = false, toOk_ = false, durationOk_ = false, result_ = false;
    bool checking_ = false;
};

class TNewEditCatDlg : public QDialog {
    Q_OBJECT
public:
    // `messages` null: the program's message box.
    explicit TNewEditCatDlg(IMessages* messages = nullptr, QWidget* parent = nullptr);
    QLineEdit* CategoryNameEdit;
    QLineEdit* CategoryDescrEdit;
    QPushButton* SaveBtn;
    QPushButton* CancelBtn;

private:
    // "Speichern": a category needs a name (blanks at both ends do not count).
    void save();
    IMessages* messages_;
};

class TCatsEditDlg : public QDialog {
    Q_OBJECT
public:
    explicit TCatsEditDlg(TTarifManagerClass& engine, QWidget* parent = nullptr);

    QToolButton* NewBtn;
    QToolButton* EditBtn;
    QToolButton* DelBtn;
    QTreeWidget* LV;
    QPushButton* CloseBtn;

    void NewBtnClick();
    void EditBtnClick();
    void DelBtnClick();

    void done(int result) override; // closing writes the categories file

protected:
    void showEvent(QShowEvent* event) override;

private:
    void addRow(const TCategory& category);
    void updateButtons();
    TTarifManagerClass& engine_;
    bool saved_ = false;
};

} // namespace kalmora
