#pragma once
// "CityPlus korrigieren": adds or subtracts CityPlus units to or from the logged-on user's
// remaining CityPlus allowance of one billing period. The correction is written at once on
// "Speichern".
//
// CityPlusCorrection holds the dialog's rules (the clamp of the unit count, the texts, the
// write); TCityPlusCorrectDlg is the window over it. The allowance itself is reached through
// ICityPlusAccount (EngineCityPlusAccount in the program).

#include <QDialog>

#include <cstdint>
#include <string>
#include <vector>

class QComboBox;
class QLabel;
class QPushButton;
class QSpinBox;
class QToolButton;

namespace kalmora {

class IMessages;
class TCalcFileIO;
class THelpToolsClass;
class TTarifManagerClass;

// The logged-on user's remaining CityPlus allowance per billing period, in seconds.
class ICityPlusAccount {
public:
    virtual ~ICityPlusAccount() = default;
    virtual std::int32_t Remaining(int period, int year) = 0;
    virtual void SetRemaining(int period, int year, std::int32_t seconds) = 0;
};

// The engine's allowance of one user: the balance of the period's start date, and the year
// summary's value of the period that start date falls in.
class EngineCityPlusAccount final : public ICityPlusAccount {
public:
    EngineCityPlusAccount(TCalcFileIO& engine, std::string user) : engine_(engine), user_(std::move(user)) {}
    std::int32_t Remaining(int period, int year) override;
    void SetRemaining(int period, int year, std::int32_t seconds) override;

private:
    TCalcFileIO& engine_;
    std::string user_;
};

// Seconds per CityPlus unit of a zone: the unit length of the first weekday band valid from
// "7777" of that zone in the structure; 0 when the structure, the zone or such a band is missing.
double CityPlusUnitLengthOf(const TTarifManagerClass& tariffs, const std::string& structureFile,
                            const std::string& zone);

// What the opener hands in.
struct CityPlusCorrectionSetup {
    std::vector<std::string> PeriodNames; // the main window's billing-period names
    std::vector<std::string> Years;       // the main window's years (sorted here)
    int TodayPeriod = 1, TodayYear = 0;   // the billing period today belongs to
    std::int32_t SumSeconds = 0;          // SUMSECONDS of the live settings
    // Whether the live settings' CityPlus zone is one of the structure's zone names.
    bool ZoneFound = false;
    double UnitLength = 0;                // seconds per CityPlus unit, 0 when none
};

class CityPlusCorrection {
public:
    static constexpr int kMaxUnits = 9999;
    CityPlusCorrection(CityPlusCorrectionSetup setup, ICityPlusAccount& account, const THelpToolsClass& tools,
                       IMessages* messages);

    const CityPlusCorrectionSetup& Setup() const { return setup_; }
    int PeriodIndex = 0, YearIndex = 0; // into the lists
    int Units = 0;                      // N
    bool Subtract = true;               // MinBtn down

    int Period() const { return PeriodIndex + 1; }
    int Year() const;
    std::int32_t RemainingNow() const; // R of the chosen period
    // Limits `units` to 0..9999 and to what the account allows (with the message), keeps it as N.
    int Check(int units);
    // The allowance text: hours text + " Stunde(n)" and, with a unit length, " - n Einheit(en)".
    std::string AllowanceText(std::int64_t seconds, bool withUnits = true) const;
    std::string CorrectionText() const; // N × unit length as hours + " Stunde(n)"
    // Checks N once more and writes R ∓ N × unit length for the chosen period.
    void Save();

private:
    CityPlusCorrectionSetup setup_;
    ICityPlusAccount& account_;
    const THelpToolsClass& tools_;
    IMessages* messages_;
};

class TCityPlusCorrectDlg : public QDialog {
    Q_OBJECT
public:
    TCityPlusCorrectDlg(CityPlusCorrectionSetup setup, ICityPlusAccount& account, const THelpToolsClass& tools,
                        IMessages* messages, QWidget* parent = nullptr);
    CityPlusCorrection& Model() { return model_; }

    QComboBox* MonthsCB;
    QComboBox* YearsCB;
    QLabel* SumCityPlus;
    QLabel* AvailableCityPlus;
    QSpinBox* CPCorrectEdit; // the edit and its up-down in one
    QToolButton* AddBtn;
    QToolButton* MinBtn;
    QLabel* CPHours;
    QPushButton* SaveBtn;
    QPushButton* CancelBtn;

private:
    void recheck();
    void refreshRemaining();
    CityPlusCorrection model_;
    bool checking_ = false;
};

// The opener's road (the special-tariffs dialog's "Konto korrigieren..."): the setup from the
// engine for the logged-on user (today's period, SUMSECONDS and zone of the live settings, the
// unit length of that zone in `structureFile`), the window shown modally. When the CityPlus zone
// is not one of the structure's zones nothing could be changed: the message says so and no
// window opens.
CityPlusCorrectionSetup CityPlusCorrectionSetupFor(TCalcFileIO& engine, const std::vector<std::string>& periodNames,
                                                   const std::vector<std::string>& years,
                                                   const std::vector<std::string>& zoneNames,
                                                   const std::string& structureFile);
void RunCityPlusCorrection(TCalcFileIO& engine, const std::string& user, const std::vector<std::string>& periodNames,
                           const std::vector<std::string>& years, const std::vector<std::string>& zoneNames,
                           const std::string& structureFile, QWidget* parent = nullptr);

} // namespace kalmora
