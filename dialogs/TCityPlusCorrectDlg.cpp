/*
 * Lets a user add units to, or subtract them from, the CityPlus seconds left in a chosen period
 * and year. The opener gathers today's period, the total allowance and the unit length from the
 * engine into a setup, and shows the window if the configured zone is known. The rules object owns
 * that setup and the current choice, and reads and writes the balance through an account
 * interface, here backed by the engine. The window copies its widgets into the rules object before
 * each check and before saving, then shows the count the check let through. Nothing is stored
 * until the save button is clicked.
 */
#include "dialogs/TCityPlusCorrectDlg.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "dialogs/FieldKeys.h"
#include "dialogs/FormTools.h"
#include "dialogs/ModalRun.h"
#include "dialogs/ProgMsgBox.h"
#include "engine/DateText.h"
#include "engine/TCalcFileIO.h"
#include "platform/qt/QtText.h"
#include "settings/TIniEntries.h"

namespace kalmora {

// ---- the engine's allowance -------------------------------------------------------------------

std::int32_t EngineCityPlusAccount::Remaining(int period, int year) {
    // The balance is looked up by date, so the period and year are first turned into the period's
    // start date.
    return engine_.GetCityPlusBalance(user_, engine_.GetPeriodStartDate(period, year));
}

// The period is turned into its start date and back, so the value is stored under the period and
// year the engine itself assigns to that date, the same date Remaining looks up.
void EngineCityPlusAccount::SetRemaining(int period, int year, std::int32_t seconds) {
    std::int32_t p = 0, y = 0;
    engine_.GetPeriodOfDate(engine_.GetPeriodStartDate(period, year), p, y);
    engine_.SetCityPlusValue(p, y, user_, seconds);
}

// Yields the unit length of the zone's first weekday band whose ValidFrom is "7777"; the weekend
// list is fetched but not consulted. An unknown zone, a missing weekday list or no such band gives
// 0, which Check and AllowanceText take as "no unit length" and so do not divide by.
double CityPlusUnitLengthOf(const TTarifManagerClass& tariffs, const std::string& structureFile,
                            const std::string& zone) {
    const TBandList *weekday = nullptr, *weekend = nullptr;
    if (!tariffs.FindZoneBandLists(structureFile, zone, weekday, weekend) || !weekday) return 0;
    for (const auto& band : *weekday) {
        // An empty band ends the list, so a band stored after a gap is not found.
        if (band.IsEmpty()) break;
        if (band.ValidFrom() == "7777") return band.UnitLength();
    }
    return 0;
}

// ---- the rules ----------------------------------------------------------------------------------

namespace {
// N × U in whole seconds.
std::int64_t unitSeconds(int units, double unitLength) { return std::llround(units * unitLength); }
} // namespace

// Keeps references to the account and the tools, so both must outlive this object. PeriodIndex and
// YearIndex start at today's period and year.
CityPlusCorrection::CityPlusCorrection(CityPlusCorrectionSetup setup, ICityPlusAccount& account,
                                       const THelpToolsClass& tools, IMessages* messages)
    : setup_(std::move(setup)), account_(account), tools_(tools), messages_(messages) {
    // Sorted before the search below, because YearIndex counts in the sorted list. The window
    // fills its year box from this same list, so both indexes agree.
    std::sort(setup_.Years.begin(), setup_.Years.end());
    // TodayPeriod counts from 1 and the index from 0: period 3 gives index 2. The inner max keeps
    // the upper bound at 0 for an empty name list, since clamp needs bounds in order.
    PeriodIndex = std::clamp(setup_.TodayPeriod - 1, 0, std::max(0, static_cast<int>(setup_.PeriodNames.size()) - 1));
    const auto it = std::find(setup_.Years.begin(), setup_.Years.end(), std::to_string(setup_.TodayYear));
    YearIndex = it == setup_.Years.end() ? 0 : static_cast<int>(it - setup_.Years.begin());
}

// An index outside the list, as with an empty one, falls back to today's year.
int CityPlusCorrection::Year() const {
    if (YearIndex < 0 || YearIndex >= static_cast<int>(setup_.Years.size())) return setup_.TodayYear;
    return std::atoi(setup_.Years[YearIndex].c_str());
}

// Read afresh on each call, so a changed period or year takes effect at once.
std::int32_t CityPlusCorrection::RemainingNow() const { return account_.Remaining(Period(), Year()); }

// Reduces the wanted units to what the balance allows, tells the user when it had to, and leaves
// the result in Units for CorrectionText and Save. The caller sets Subtract and the two indexes
// first.
int CityPlusCorrection::Check(int units) {
    int n = std::clamp(units, 0, kMaxUnits);
    const std::int64_t r = RemainingNow();
    const double u = setup_.UnitLength;
    IMessages& box = MessagesOr(messages_);
    if (Subtract) {
        if (r < n * u) {
            box.ProgMsgBox("Sie können nicht mehr Einheiten angeben, als überhaupt noch verfügbar sind!\r\rDie Überzeit "
                           "muss zum normalen Tarif berechnet werden.",
                           "", mkFehler, mbOK);
            // The largest whole number of units that fits the balance: with 1000 seconds left and
            // 240 per unit, 5 units need 1200, so 4 remain.
            n = u > 0 ? static_cast<int>(std::floor(r / u)) : 0;
        }
    } else if (setup_.SumSeconds < r + n * u) {
        box.ProgMsgBox("Sie können nicht mehr Einheiten angeben, als überhaupt im ganzen vorhanden sind!", "", mkFehler,
                       mbOK);
        // Adding may not lift the balance above the total: with a total of 3600, 3000 left and 240
        // per unit, 3 units would reach 3720, so floor(600 / 240) = 2 remain.
        n = u > 0 ? static_cast<int>(std::floor((setup_.SumSeconds - r) / u)) : 0;
    }
    // The division can go negative, for instance when the balance already exceeds the total; such
    // a count becomes 0.
    Units = std::clamp(n, 0, kMaxUnits);
    return Units;
}

// Units are rounded to the nearest whole one, so 1000 seconds at 240 per unit read as 4. Without a
// unit length that part is left out, which also avoids dividing by zero.
std::string CityPlusCorrection::AllowanceText(std::int64_t seconds, bool withUnits) const {
    std::string text = tools_.HoursText(false, seconds) + " Stunde(n)";
    if (withUnits && setup_.UnitLength > 0)
        text += " - " + std::to_string(std::llround(seconds / setup_.UnitLength)) + " Einheit(en)";
    return text;
}

// Uses the Units left by the last Check, so call it after that.
std::string CityPlusCorrection::CorrectionText() const {
    return tools_.HoursText(false, unitSeconds(Units, setup_.UnitLength)) + " Stunde(n)";
}

// Checks again, since the caller may have set Units and Subtract directly, then writes the new
// absolute balance, not a difference: 1000 seconds less 2 units of 240 are stored as 520.
void CityPlusCorrection::Save() {
    Check(Units);
    const std::int64_t r = RemainingNow();
    const std::int64_t delta = unitSeconds(Units, setup_.UnitLength);
    account_.SetRemaining(Period(), Year(), static_cast<std::int32_t>(Subtract ? r - delta : r + delta));
}

// ---- the window ---------------------------------------------------------------------------------



TCityPlusCorrectDlg::TCityPlusCorrectDlg(CityPlusCorrectionSetup setup, ICityPlusAccount& account,
                                         const THelpToolsClass& tools, IMessages* messages, QWidget* parent)
    : QDialog(parent), model_(std::move(setup), account, tools, messages) {
    setObjectName("TCityPlusCorrectDlg");
    setWindowTitle(QStringLiteral("CityPlus korrigieren"));
    MonthsCB = new QComboBox;
    MonthsCB->setObjectName("MonthsCB");
    MonthsCB->setToolTip(QStringLiteral("Monat wählen."));
    YearsCB = new QComboBox;
    YearsCB->setObjectName("YearsCB");
    YearsCB->setToolTip(QStringLiteral("Jahr wählen."));
    // Filled from the model's setup, not the constructor's parameter: that one has been moved
    // from, and the model's years are sorted.
    for (const auto& n : model_.Setup().PeriodNames) MonthsCB->addItem(toQ(n));
    for (const auto& y : model_.Setup().Years) YearsCB->addItem(toQ(y));
    // Set before the signals are connected, so preselecting does not start a check.
    MonthsCB->setCurrentIndex(model_.PeriodIndex);
    YearsCB->setCurrentIndex(model_.YearIndex);
    SumCityPlus = new QLabel;
    SumCityPlus->setObjectName("SumCityPlus");
    AvailableCityPlus = new QLabel;
    AvailableCityPlus->setObjectName("AvailableCityPlus");
    CPCorrectEdit = new QSpinBox;
    CPCorrectEdit->setObjectName("CPCorrectEdit");
    // Same limit as in Check, so the spin box takes any count Check returns unchanged.
    CPCorrectEdit->setRange(0, CityPlusCorrection::kMaxUnits);
    CPCorrectEdit->setValue(0);
    const AddSubButtons pair =
        MakeAddSubButtons(this, QStringLiteral("Addiert die eingegebenen CityPlus\r\n- Einheiten auf das CityPlus - Konto."),
                          QStringLiteral("Subtrahiert die eingegebenen CityPlus\r\n- Einheiten vom CityPlus - Konto."));
    AddBtn = pair.add;
    MinBtn = pair.sub;
    CPHours = new QLabel;
    CPHours->setObjectName("CPHours");
    SaveBtn = new QPushButton(QStringLiteral("Speichern"));
    SaveBtn->setObjectName("SaveBtn");
    CancelBtn = new QPushButton(QStringLiteral("Abbrechen"));
    CancelBtn->setObjectName("CancelBtn");

    auto* intro = new QLabel(QStringLiteral("In diesem Dialog können Sie das CityPlus - Konto korrigieren."));
    intro->setWordWrap(true);
    auto* grid = new QGridLayout;
    grid->addWidget(MonthsCB, 0, 0);
    grid->addWidget(YearsCB, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("CityPlus - Konto gesamt:")), 1, 0);
    grid->addWidget(SumCityPlus, 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("CityPlus verfügbar:")), 2, 0);
    grid->addWidget(AvailableCityPlus, 2, 1);
    auto* corr = new QHBoxLayout;
    corr->addWidget(new QLabel(QStringLiteral("Korrektur um")));
    corr->addWidget(CPCorrectEdit);
    corr->addWidget(new QLabel(QStringLiteral("Einheit(en)")));
    corr->addWidget(AddBtn);
    corr->addWidget(MinBtn);
    corr->addWidget(CPHours);
    corr->addStretch();
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(SaveBtn);
    buttons->addWidget(CancelBtn);
    auto* top = new QVBoxLayout(this);
    top->addWidget(intro);
    top->addLayout(grid);
    top->addLayout(corr);
    top->addLayout(buttons);

    DigitKeysOnly(CPCorrectEdit->findChild<QLineEdit*>(), messages);
    for (QComboBox* box : {MonthsCB, YearsCB}) NoTyping(box, false);

    // The index must reach the model before the refresh, which reads the balance through it. The
    // recheck follows because the entered units may not fit the new period's balance. An index of
    // -1, meaning no selection, counts as 0.
    connect(MonthsCB, QOverload<int>::of(&QComboBox::currentIndexChanged), this, [this](int i) {
        model_.PeriodIndex = i < 0 ? 0 : i;
        refreshRemaining();
        recheck();
    });
    connect(YearsCB, QOverload<int>::of(&QComboBox::currentIndexChanged), this, [this](int i) {
        model_.YearIndex = i < 0 ? 0 : i;
        refreshRemaining();
        recheck();
    });
    connect(CPCorrectEdit, QOverload<int>::of(&QSpinBox::valueChanged), this, [this] { recheck(); });
    connect(AddBtn, &QToolButton::clicked, this, [this] { recheck(); });
    connect(MinBtn, &QToolButton::clicked, this, [this] { recheck(); });
    // Direction and units are taken from the widgets once more, so Save works on what is shown at
    // the click.
    connect(SaveBtn, &QPushButton::clicked, this, [this] {
        model_.Subtract = MinBtn->isChecked();
        model_.Units = CPCorrectEdit->value();
        model_.Save();
        accept();
    });
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);

    CPHours->setText(toQ(model_.AllowanceText(0, false)));
    SumCityPlus->setText(toQ(model_.AllowanceText(model_.Setup().SumSeconds)));
    // Without a zone the balance is not read and its label stays empty; the inputs and the save
    // button are locked.
    if (model_.Setup().ZoneFound) {
        refreshRemaining();
    } else {
        for (QWidget* w : {static_cast<QWidget*>(CPCorrectEdit), static_cast<QWidget*>(SaveBtn),
                           static_cast<QWidget*>(MonthsCB), static_cast<QWidget*>(YearsCB)})
            w->setEnabled(false);
    }
}

// Shows the balance of the period and year now set in the model, so update those indexes first.
void TCityPlusCorrectDlg::refreshRemaining() {
    AvailableCityPlus->setText(toQ(model_.AllowanceText(model_.RemainingNow())));
}

// Runs the entered count through the model's check and shows what is left of it. When the check
// lowers the count, setValue emits valueChanged, which leads back here; checking_ ends that nested
// call at once.
void TCityPlusCorrectDlg::recheck() {
    if (checking_) return;
    checking_ = true;
    CPCorrectEdit->setEnabled(false); // no up-down steps while the check runs
    // Check compares against a different limit for each direction, so this has to be set first.
    // MinBtn alone decides; unchecked means adding.
    model_.Subtract = MinBtn->isChecked();
    const int n = model_.Check(CPCorrectEdit->value());
    CPCorrectEdit->setValue(n);
    CPHours->setText(toQ(model_.CorrectionText()));
    // Unlocked again only if the zone was found, so a check does not undo the constructor's lock.
    CPCorrectEdit->setEnabled(model_.Setup().ZoneFound);
    checking_ = false;
}

// ---- the opener's road --------------------------------------------------------------------------

CityPlusCorrectionSetup CityPlusCorrectionSetupFor(TCalcFileIO& engine, const std::vector<std::string>& periodNames,
                                                   const std::vector<std::string>& years,
                                                   const std::vector<std::string>& zoneNames,
                                                   const std::string& structureFile) {
    CityPlusCorrectionSetup s;
    s.PeriodNames = periodNames;
    s.Years = years;
    std::int32_t p = 0, y = 0;
    // The engine assigns today's date to a period, so the preselection follows its period limits
    // and not simply the calendar month.
    engine.GetPeriodOfDate(DateTextOf(clock().now()), p, y);
    s.TodayPeriod = p;
    s.TodayYear = y;
    // Today's year must be selectable even if the given list lacks it. Appending is enough, as the
    // CityPlusCorrection constructor sorts the list.
    if (std::find(s.Years.begin(), s.Years.end(), std::to_string(y)) == s.Years.end())
        s.Years.push_back(std::to_string(y));
    s.SumSeconds = engine.Ini.CityPlus.SUMSECONDS;
    const std::string& zone = engine.Ini.CityPlus.Zone;
    // Found means listed in zoneNames. The unit length is looked up separately in the tariff
    // structure and can still be 0 for a listed zone.
    s.ZoneFound = std::find(zoneNames.begin(), zoneNames.end(), zone) != zoneNames.end();
    s.UnitLength = s.ZoneFound ? CityPlusUnitLengthOf(engine, structureFile, zone) : 0;
    return s;
}

void RunCityPlusCorrection(TCalcFileIO& engine, const std::string& user, const std::vector<std::string>& periodNames,
                           const std::vector<std::string>& years, const std::vector<std::string>& zoneNames,
                           const std::string& structureFile, QWidget* parent) {
    CityPlusCorrectionSetup setup = CityPlusCorrectionSetupFor(engine, periodNames, years, zoneNames, structureFile);
    if (!setup.ZoneFound) {
        // Nothing could be changed: the message alone, no window.
        MessagesOr(engine.Services.messages)
            .ProgMsgBox("Die Tarifzone für den CityPlus Tarif konnte nicht gefunden werden! Bitte öffnen Sie den Dialog "
                        "\"Rabatt/Sondertarife\", legen Sie die Tarifzone fest und klicken Sie danach auf "
                        "\"Speichern\".",
                        "", mkFehler, mbOK);
        return;
    }
    // Declared before the window, whose model keeps a reference to it, so it is destroyed after
    // the window.
    EngineCityPlusAccount account(engine, user);
    TCityPlusCorrectDlg dlg(std::move(setup), account, engine, engine.Services.messages, parent);
    ApplyFormFont(&dlg, engine.Ini);
    // The result is not needed: saving has already written the balance by the time the window
    // closes, and cancelling writes nothing.
    ExecModal(dlg);
}

} // namespace kalmora
