/*
 * Gives the entry form its lead time, tariff choice and provider list, all for the user fixed at
 * construction, who need not be the one logged on.
 */
#include "shell/services/ShellEntryFormServices.h"

#include "engine/TCalcFileIO.h"
#include "engine/TProviderClass.h"
#include "shell/main/ShellContext.h"
#include "shell/main/TMainMoreDlgs.h"

namespace kalmora {

int ShellEntryFormServices::LeadTimeOf(const std::string& target) {
    // The form asks only for data connections.
    return more_.leadTimeFor("Modem", target, user_);
}

bool ShellEntryFormServices::SelectTariffs(std::string& tariffFile, std::string& zone) {
    return more_.SelectPhoneProviderTariffs(tariffFile, zone, false, true);
}

std::vector<std::string> ShellEntryFormServices::ConfigureProviders() {
    // The configuration command's right.
    if (more_.CheckUserRight(9)) more_.ShowProviderConfig(false);
    // Read after the configuration closes, so new providers are included; a user without the right
    // still gets the present list.
    std::vector<std::string> entries;
    if (TProviderClass* providers = ctx_.engine.Providers)
        for (const auto& [name, index] : providers->GetUserProviders(user_)) entries.push_back(name);
    return entries;
}

} // namespace kalmora
