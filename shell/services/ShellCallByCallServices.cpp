/*
 * Answers the call-by-call code's requests by passing them to the parts of the shell that do the
 * work: the shared state, the tariff dialogs, the router and the dial-up entries of TRAS. It keeps
 * no results of its own. While there is no TRAS, look-ups give an empty text and actions report
 * false.
 */
#include "shell/services/ShellCallByCallServices.h"

#include "engine/TCalcFileIO.h"
#include "monitoring/TRAS.h"
#include "settings/TTheRegIniFile.h"
#include "settings/SettingsIO.h"
#include "settings/SettingsSections.h"
#include "shell/main/MainState.h"
#include "shell/main/ShellContext.h"
#include "shell/main/TMainMoreDlgs.h"

namespace kalmora {

// Fetched from the context on each use and possibly null, so callers here test it before they use
// it.
TRAS* ShellCallByCallServices::ras() const { return ctx_.monitors.ras; }

std::string ShellCallByCallServices::CurrentUserName() { return ctx_.state.CurrentUser; }

bool ShellCallByCallServices::ConnectionActive() { return ctx_.state.Metering; }

bool ShellCallByCallServices::BudgetExceeded() { return more_.BudgetDisconnect(false, 0); }

std::vector<TLCRCandidate> ShellCallByCallServices::RoutingCandidates(const std::string& user, std::int32_t seconds) {
    return router_.BuildCandidates(user, seconds);
}

bool ShellCallByCallServices::ReloadTariffs() { return more_.ReloadTariffs(false); }

void ShellCallByCallServices::SavePhoneFiles() {
    // The lambda writes only the phone files' part, into the registry file that SaveSettingsPart
    // hands it. Its result goes to SaveSettingsPart; the caller of this method gets none.
    SaveSettingsPart(ctx_, [this](TTheRegIniFile& reg) { return settings::SavePhoneFiles(ctx_.ini, reg); });
}

std::string ShellCallByCallServices::EntryNameOfNumber(const std::string& text) {
    return ras() ? ras()->EntryNameOfNumber(text) : std::string();
}

std::string ShellCallByCallServices::EntryPhoneNumber(const std::string& entry) {
    return ras() ? ras()->EntryPhoneNumber(entry) : std::string();
}

std::string ShellCallByCallServices::PhoneNumberOfConnection(const std::string& entry) {
    return ras() ? ras()->PhoneNumberOfConnection(entry) : std::string();
}

bool ShellCallByCallServices::CreateProviderEntry(std::string& entry, const std::string& phoneNumber,
                                                  const std::string& userName, const std::string& password) {
    // `entry` is passed on by reference, so TRAS can change the caller's text. Without TRAS it
    // stays untouched and the result is false.
    return ras() && ras()->CreateProviderEntry(entry, phoneNumber, userName, password);
}

void ShellCallByCallServices::ReadEntries() {
    if (ras()) ras()->ReadEntries();
}

bool ShellCallByCallServices::DialEntry(const std::string& entry) { return ras() && ras()->DialEntry(entry); }

} // namespace kalmora
