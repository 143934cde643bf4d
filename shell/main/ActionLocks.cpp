/*
 * Answers from the state passed in whether a named command is locked at the moment. Nothing is
 * kept or changed here, so the answer is only as fresh as that state. LockedByState tests groups
 * of names in turn, and a name in none of them is not locked.
 */
#include "shell/main/ActionLocks.h"

#include <algorithm>
#include <array>

#include "shell/main/MainState.h"

namespace kalmora {

namespace {

// Changed only while nothing is metered.
constexpr std::array<std::string_view, 4> kIdleOnly = {"mnuUserLogout", "Datenbestandneuaufbauen1",
                                                       "Gebhrendateizuweisen1", "CityPlusTarifverwenden1"};

// Fixed with the tariff options of a CityPlus connection.
constexpr std::array<std::string_view, 7> kTariffOptions = {
    "gesetzlicherFeiertag1", "CityWeekendTarifverwenden1", "CityPlusTarifverwenden1", "ISDNDoubleMenuItem1",
    "Sofortrabattverwenden1", "Providerverwenden1", "Tarifstrukturwhlen1"};

template <std::size_t N>
bool among(const std::array<std::string_view, N>& list, std::string_view name) {
    return std::find(list.begin(), list.end(), name) != list.end();
}

} // namespace

bool IsMonitorSwitch(std::string_view action) {
    // The entries are const char*, but comparing them with a string_view compares the text, not
    // the addresses.
    return std::find(kMonitorSwitchActions.begin(), kMonitorSwitchActions.end(), action) != kMonitorSwitchActions.end();
}

bool LockedByState(std::string_view action, const MainState& s) {
    const bool underWay = s.ConnectionUnderWay();
    if (IsMonitorSwitch(action) || action == "BudgetCfg") return underWay || s.MonitoringSuspended;
    if (action == "RealTimeBtn") return underWay && !s.ManualRecording;
    // "CityPlusTarifverwenden1" stands in both lists: with no connection under way it passes this
    // line and can still be locked by the fixed tariff options below.
    if (among(kIdleOnly, action) && underWay) return true;
    return among(kTariffOptions, action) && s.TariffOptionsFixed;
}

bool TariffMenuLocked(const MainState& s) { return s.TariffOptionsFixed; }

} // namespace kalmora
