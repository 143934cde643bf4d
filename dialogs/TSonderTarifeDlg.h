#pragma once
// "Rabatt/Sondertarife": the 10plus discount, the CityWeekend and CityPlus special tariffs with
// their zones and monthly prices, the CityPlus allowance, the instant discount and the monthly
// discount steps of the bill, edited on a private copy of the settings.
//
// The tariffs, the logged-on user's CityPlus allowance and what the main window offers (the
// zone tree, the account correction, the state of its two switches) come in through
// SpecialTariffsEnv; SpecialTariffsEnvFor binds the engine's part.

#include <QDialog>

#include <array>
#include <cstdint>
#include <functional>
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
class TCalcFileIO;
class TIniEntries;

struct SpecialTariffsEnv {
    std::string currentFile; // the engine's current structure file
    // The zone names of a loaded structure (empty when it is not loaded).
    std::function<std::vector<std::string>(const std::string& file)> zoneNames;
    // Whether zone `zone` (0-based) of the structure has a CityPlus (weekday "7777") or a
    // CityWeekend (weekend "8888") band.
    std::function<bool(const std::string& file, int zone, bool cityPlus)> prepared;
    // The logged-on user's remaining CityPlus allowance of today's billing period, and its change.
    std::function<std::int32_t()> cityPlusBalance;
    std::function<void(std::int32_t seconds)> setCityPlusBalance;
    // The zone tree ("Andere Telefonanbieter..."): file and zone in and out; true on OK.
    std::function<bool(std::string& file, std::string& zone)> selectZone;
    // "Konto korrigieren...": the right check, and the correction for the CityPlus structure.
    std::function<bool()> mayCorrectAccount;
    std::function<void(const std::vector<std::string>& zoneNames, const std::string& file)> correctAccount;
    bool accountCorrection = true;         // false when opened from the connection grid
    bool cityPlusSwitchEnabled = true;     // the main window's switches: disabled while metering
    bool cityWeekendSwitchEnabled = true;
    std::string currencyString = "€";
    char decimalSeparator = ',';
    char timeSeparator = ':';
    IMessages* messages = nullptr;
    IHelp* help = nullptr;
};

// The engine's part for the logged-on user: structures, zones, prepared zones and the
// allowance of today's period; the account correction opens the correction dialog with the
// main window's period names and years.
SpecialTariffsEnv SpecialTariffsEnvFor(TCalcFileIO& engine, const std::string& user,
                                       const std::vector<std::string>& periodNames,
                                       const std::vector<std::string>& years);

class TSonderTarifeDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr const char* kNoZone = "<nicht festgelegt>";
    explicit TSonderTarifeDlg(SpecialTariffsEnv env, QWidget* parent = nullptr);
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
    SpecialTariffsEnv env_;
    std::unique_ptr<TIniEntries> work_;
    int startPage_ = 3;
};

// The opener's road: the dialog on `startPage` over the live settings; on "Speichern" the result
// goes into `result` (the opener's copy) and true is returned.
bool RunSonderTarifeDialog(SpecialTariffsEnv env, const TIniEntries& live, int startPage, TIniEntries& result,
                           QWidget* parent = nullptr);

} // namespace kalmora
