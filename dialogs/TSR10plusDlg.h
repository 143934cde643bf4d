#pragma once
// "Rabatt 10plus und Sofortrabatt für die Verbindung festlegen": the two discount schemes of a
// settings object, edited on a private copy that goes back to the caller's object on "Speichern".

#include <QDialog>

#include <memory>

class QPushButton;
class QTabWidget;

namespace kalmora {

class DiscountPages;
class IHelp;
class TIniEntries;

class TSR10plusDlg : public QDialog {
    Q_OBJECT
public:
    explicit TSR10plusDlg(IHelp* help, QWidget* parent = nullptr);
    ~TSR10plusDlg() override;

    // Makes the dialog's copy of the caller's settings and fills the controls from it.
    void LoadSettings(const TIniEntries& settings);
    // Writes the controls into the copy, assigns the copy to the caller's settings and releases it.
    void StoreSettings(TIniEntries& settings);

    DiscountPages* Pages;
    QTabWidget* SonderTarifeCfg;
    QPushButton* SaveBtn;
    QPushButton* CancelBtn;
    QPushButton* HelpBtn;

private:
    std::unique_ptr<TIniEntries> work_;
};

// The callers' protocol (the new-connection dialog and the connection-defaults editor):
// `instantDiscountLocked` (the connection uses CityWeekend, or in the defaults editor CityPlus or
// CityWeekend) unchecks and disables the instant-discount box. On "Speichern" the settings are
// updated and true is returned; `instantDiscountOn` then receives whether the instant-discount
// box was checked and enabled. Any other close leaves the settings as they were.
bool RunSR10plusDialog(TIniEntries& settings, bool instantDiscountLocked, IHelp* help, QWidget* parent = nullptr,
                       bool* instantDiscountOn = nullptr);

} // namespace kalmora
