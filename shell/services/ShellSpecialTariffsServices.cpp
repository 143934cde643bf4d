/*
 * Serves the special-tariffs dialog from the engine, with the allowance always taken for the
 * logged-on user and the clock's present date. Zone choice and the rights check go through the
 * main window's dialogs.
 */
#include "shell/services/ShellSpecialTariffsServices.h"

#include <QComboBox>

#include "dialogs/TCityPlusCorrectDlg.h"
#include "engine/DateText.h"
#include "engine/TCalcFileIO.h"
#include "platform/qt/QtText.h"
#include "shell/main/MainState.h"
#include "shell/main/ShellContext.h"
#include "shell/main/TMain.h"
#include "shell/main/TMainMoreDlgs.h"

namespace kalmora {

std::string ShellSpecialTariffsServices::CurrentFile() { return ctx_.engine.CurrentFileName; }

std::vector<std::string> ShellSpecialTariffsServices::ZoneNames(const std::string& file) {
    std::vector<std::string> names;
    ctx_.engine.GetZoneNames(file, names);
    return names;
}

bool ShellSpecialTariffsServices::Prepared(const std::string& file, int zone, bool cityPlus) {
    TCalcFileIO& e = ctx_.engine;
    // The file name is turned into an index at each call, while the zone already comes as one.
    // CityPlus asks for the weekday band, otherwise the weekend band is asked for.
    const std::int32_t s = e.StructureIndex(file);
    return cityPlus ? e.HasWeekdaySpecialBand(s, zone) : e.HasWeekendSpecialBand(s, zone);
}

std::int32_t ShellSpecialTariffsServices::CityPlusBalance() {
    return ctx_.engine.GetCityPlusBalance(ctx_.state.CurrentUser, DateTextOf(ctx_.clock.now()));
}

void ShellSpecialTariffsServices::SetCityPlusBalance(std::int32_t seconds) {
    std::int32_t period = 0, year = 0;
    // Reading the balance takes a date, but storing it takes a period and year, so the date must
    // be converted first.
    ctx_.engine.GetPeriodOfDate(DateTextOf(ctx_.clock.now()), period, year);
    ctx_.engine.SetCityPlusValue(period, year, ctx_.state.CurrentUser, seconds);
}

bool ShellSpecialTariffsServices::SelectZone(std::string& file, std::string& zone) {
    return more_.SelectPhoneProviderTariffs(file, zone, true, true);
}

// CorrectAccount does not ask for this right itself, so the dialog has to ask here before it
// offers the correction.
bool ShellSpecialTariffsServices::MayCorrectAccount() { return more_.CheckUserRight(10); }

void ShellSpecialTariffsServices::CorrectAccount(const std::vector<std::string>& zoneNames, const std::string& file) {
    // The main window's period names and years.
    std::vector<std::string> periods, years;
    // The texts are copied in the box's order, so a position in the list matches the same position
    // in the main window.
    for (int i = 0; i < ctx_.main.MonthsComboBox->count(); ++i) periods.push_back(fromQ(ctx_.main.MonthsComboBox->itemText(i)));
    for (int i = 0; i < ctx_.main.YearsComboBox->count(); ++i) years.push_back(fromQ(ctx_.main.YearsComboBox->itemText(i)));
    RunCityPlusCorrection(ctx_.engine, ctx_.state.CurrentUser, periods, years, zoneNames, file, &ctx_.main);
}

IMessages& ShellSpecialTariffsServices::Messages() { return ctx_.messages; }

IHelp& ShellSpecialTariffsServices::Help() { return *ctx_.engine.Services.help; }

} // namespace kalmora
