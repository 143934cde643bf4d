/*
 * Supplies the new-connection wizard with templates, the tariff in force and the user's providers,
 * and lets it change the tariff. Unlike a plain selection dialog, a confirmed choice here is
 * applied to the main window straight away. The wizard's display is then read back from the
 * engine, which stays the one source for the current structure and zone.
 */
#include "shell/services/ShellNewConnectionWizardServices.h"

#include "engine/TCalcFileIO.h"
#include "engine/TProviderClass.h"
#include "monitoring/ConnectionTemplates.h"
#include "settings/TIniEntries.h"
#include "shell/main/MainState.h"
#include "shell/main/ShellContext.h"
#include "shell/main/TMainMoreDlgs.h"
#include "shell/main/TariffZoneChoice.h"

namespace kalmora {

bool ShellNewConnectionWizardServices::LoadTemplates(std::vector<TConnectionTemplate>& templates) {
    // Reading into a separate list leaves the caller's templates untouched when the file cannot be
    // read.
    std::vector<TConnectionTemplate> all;
    if (!ReadConnectionTemplateFile(programDir_ / ConnTemplateFileName, all)) return false;
    // The tariff files compiled in the data folder, whether chosen or not: a template's file is
    // chosen when the template is applied.
    std::vector<std::string> compiled;
    TCalcFileIO& e = ctx_.engine;
    e.ListPhoneFiles(compiled);
    // Without a provider manager the test answers false for every provider name.
    templates = UsableTemplates(all, compiled, [&e](const std::string& name) {
        return e.Providers && e.Providers->ProviderExists(name);
    });
    return true;
}

WizardTariffState ShellNewConnectionWizardServices::CurrentTariff() {
    TCalcFileIO& e = ctx_.engine;
    WizardTariffState t;
    t.StructureTitle = e.GetPhoneFileTitle(e.CurrentFileName);
    t.Zone = e.CurrentZoneNameStripped;
    t.CityWeekend = ctx_.ini.CityWeekend.ACTIVE;
    t.Sofortrabatt = ctx_.ini.SRACTIVE;
    t.ISDNDouble = ctx_.ini.ISDNDouble;
    return t;
}

std::vector<std::string> ShellNewConnectionWizardServices::UserProviders() {
    std::vector<std::string> names;
    if (TProviderClass* p = ctx_.engine.Providers)
        for (const auto& [name, index] : p->GetUserProviders(ctx_.state.CurrentUser)) names.push_back(name);
    return names;
}

std::pair<std::string, std::string> ShellNewConnectionWizardServices::ChangeTariff(bool calcProvider) {
    TCalcFileIO& e = ctx_.engine;
    // The dialog and the search below take the full zone name; the stripped form serves only for
    // the wizard's display.
    std::string structure = e.CurrentFileName, zone = e.CurrentZoneName;
    if (more_.SelectPhoneProviderTariffs(structure, zone, true, true)) {
        // -1 stands for not found, and both indexes are needed: structure 2 with zone -1 selects
        // nothing and the old tariff stays.
        std::int32_t s = -1, z = -1;
        e.FindTarifZone(structure, zone, s, z);
        if (s != -1 && z != -1) zones_.SelectTariffZone(s, z, TariffZoneChoice::Sender::Menu, true);
    }
    // This looks at the zone in force after the selection, so the warning can also come when the
    // user cancelled and kept a zone without prices.
    if (!calcProvider && e.IsCurrentZoneFree())
        ctx_.messages.ProgMsgBox("Die gewählte Tarifzone ist mit 0 " + e.Locale.CurrencyString +
                                     " Beträgen gefüllt. Wahrscheinlich muss ein Provider auf der Folgeseite "
                                     "eingestellt und aktiviert werden!",
                                 "", mkWarnung, mbOK);
    // Taken from the engine and not from the chosen strings, so the wizard shows what really
    // applies even if the choice was not taken.
    return {e.GetPhoneFileTitle(e.CurrentFileName), e.CurrentZoneNameStripped};
}

std::vector<std::string> ShellNewConnectionWizardServices::ConfigureProviders() {
    more_.ShowProviderConfig(false);
    return UserProviders();
}

IMessages& ShellNewConnectionWizardServices::Messages() { return ctx_.messages; }

IHelp& ShellNewConnectionWizardServices::Help() { return *ctx_.engine.Services.help; }

bool ShellNewConnectionWizardServices::Office97Font() { return ctx_.ini.OFFICE97FONT; }

} // namespace kalmora
