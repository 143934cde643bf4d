#pragma once
// "Rabatt/Sondertarife": the 10plus discount, the CityWeekend and CityPlus special tariffs with
// their zones and monthly prices, the CityPlus allowance, the instant discount and the monthly
// discount steps of the bill, edited on a private copy of the settings.
//
// The tariffs, the logged-on user's CityPlus allowance and what the main window offers (the
// zone tree, the account correction) come in through ISpecialTariffsServices; the state of the
// main window's two switches and the number formats through SpecialTariffsOpening.

#include <QDialog>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;
class QToolButton;

namespace kalmora {

class DiscountPages;
class IHelp;
class IMessages;
class TIniEntries;

// What the dialog asks of the program (ShellSpecialTariffsServices in the program, a fake in
// tests). Every button that needs one of these is enabled (unless metering locks it).
class ISpecialTariffsServices {
public:
    virtual ~ISpecialTariffsServices() = default;
    // The engine's current structure file.
    virtual std::string CurrentFile() = 0;
    // The zone names of a loaded structure (empty when it is not loaded).
    virtual std::vector<std::string> ZoneNames(const std::string& file) = 0;
    // Whether zone `zone` (0-based) of the structure has a CityPlus (weekday "7777") or a
    // CityWeekend (weekend "8888") band.
    virtual bool Prepared(const std::string& file, int zone, bool cityPlus) = 0;
    // The logged-on user's remaining CityPlus allowance of today's billing period, and its change.
    virtual std::int32_t CityPlusBalance() = 0;
    virtual void SetCityPlusBalance(std::int32_t seconds) = 0;
    // "Andere Telefonanbieter...": the main window's zone tree, file and zone in and out; true on OK.
    virtual bool SelectZone(std::string& file, std::string& zone) = 0;
    // "Konto korrigieren...": the user's right to it (a refusal says so), and the correction for
    // the CityPlus structure's zones.
    virtual bool MayCorrectAccount() = 0;
    virtual void CorrectAccount(const std::vector<std::string>& zoneNames, const std::string& file) = 0;
    virtual IMessages& Messages() = 0;
    virtual IHelp& Help() = 0;
};

// How the dialog is opened: the state of the main window it depends on.
struct SpecialTariffsOpening {
    bool accountCorrection = true;     // false when opened while a connection is metered
    bool cityPlusSwitchEnabled = true; // the main window's switches: disabled while metering
    bool cityWeekendSwitchEnabled = true;
    std::string currencyString = "€";
    char decimalSeparator = ',';
    char timeSeparator = ':';
};

class TSonderTarifeDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr const char* kNoZone = "<nicht festgelegt>";
    TSonderTarifeDlg(ISpecialTariffsServices& services, SpecialTariffsOpening opening, QWidget* parent = nullptr);
    ~TSonderTarifeDlg() override;

    void LoadSettings(const TIniEntries& settings);
    void SetStartPage(int page) { startPage_ = page; }
    // Asks about a changed allowance (and adjusts the remaining one), then hands the copy back.
    void StoreSettings(TIniEntries& settings);
    // Hours, minutes and seconds of at least two digits each, joined by the time separator.
    std::string SecondsToHoursText(std::int64_t seconds) const;

    QTabWidget* SonderTarifeCfg;
    DiscountPages* Discounts;
    QCheckBox* CityWeekendCheckBox;
    QComboBox* TarifCWComboBox;
    QToolButton* TarifSelectBtn1;
    QDoubleSpinBox* CWPriceEdit;
    QCheckBox* CityPlusCheckBox;
    QComboBox* TarifCPComboBox;
    QToolButton* TarifSelectBtn2;
    QLineEdit* SumCPHours;
    QLabel* AvailHours;
    QCheckBox* CPForAllUsersChkBox;
    QDoubleSpinBox* CPPriceEdit;
    QPushButton* CPAccountCorrBtn;
    std::array<QDoubleSpinBox*, 6> MEdit{};
    std::array<QDoubleSpinBox*, 6> PEdit{};
    QDoubleSpinBox* MonthChargeEdit;
    QPushButton* SaveBtn;
    QPushButton* CancelBtn;
    QPushButton* HelpBtn;

    std::string CityWeekendFile, CityPlusFile;

    void SumCPHoursExit();
    // False (with the warning) when a zone is selected that is not prepared for the tariff.
    bool ZoneExit(bool cityPlus);
    void TarifSelectBtnClick(bool cityPlus);
    void CPAccountCorrBtnClick();

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void fillZones(bool cityPlus);
    void selectZone(bool cityPlus, const std::string& stored, bool firstPreparedOnly);
    bool isPrepared(bool cityPlus, int item) const;
    void priceExit(QDoubleSpinBox* edit);
    double currencyBase() const;
    ISpecialTariffsServices& services_;
    SpecialTariffsOpening env_;
    std::unique_ptr<TIniEntries> work_;
    int startPage_ = 3;
};

// The opener's road: the dialog on `startPage` over the live settings; on "Speichern" the result
// goes into `result` (the opener's copy) and true is returned.
bool RunSonderTarifeDialog(ISpecialTariffsServices& services, const SpecialTariffsOpening& opening,
                           const TIniEntries& live, int startPage, TIniEntries& result, QWidget* parent = nullptr);

} // namespace kalmora
