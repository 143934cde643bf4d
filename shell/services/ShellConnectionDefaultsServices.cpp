/*
 * Feeds the connection-defaults windows from the running program and carries their commands back
 * to it. Lookups go to the engine at the moment of the call and nothing is kept here, so a change
 * of tariff file, provider or category shows at the next call. Tariff choice and provider
 * configuration go through the main window's dialogs instead. The provider manager and the
 * phonebook are reached by pointers that may be null, and the lookups then give an empty result or
 * a placeholder.
 */
#include "shell/services/ShellConnectionDefaultsServices.h"

#include <QAction>

#include "dialogs/EntryDialogs.h"
#include "dialogs/FormTools.h"
#include "dialogs/ModalRun.h"
#include "engine/TCalcFileIO.h"
#include "engine/TProviderClass.h"
#include "settings/TIniEntries.h"
#include "shell/main/ActionRegistry.h"
#include "shell/main/MainState.h"
#include "shell/main/ShellContext.h"
#include "shell/main/TMainMoreDlgs.h"

namespace kalmora {

ConnectionDefaultsStart ShellConnectionDefaultsServices::LiveSettings() {
    TCalcFileIO& e = ctx_.engine;
    // An action name the registry does not know counts as unchecked, so a menu item that is not
    // there reads as a switched-off tariff option.
    auto checked = [this](const char* name) {
        QAction* a = ctx_.actions.action(name);
        return a && a->isChecked();
    };
    ConnectionDefaultsStart s;
    s.User = ctx_.state.CurrentUser;
    s.TariffFile = e.CurrentFileName;
    // Both the manager and its current entry can be null; Provider then keeps the value a fresh
    // ConnectionDefaultsStart has.
    if (e.Providers && e.Providers->CurrentEntry)
        s.Provider = e.Providers->GetProviderName(e.Providers->CurrentEntry->ProviderIndex);
    s.CityPlus = checked("CityPlusTarifverwenden1");
    s.CityWeekend = checked("CityWeekendTarifverwenden1");
    s.ISDNDouble = checked("ISDNDoubleMenuItem1");
    s.Discounts = TDiscountBlock::Of(ctx_.ini);
    return s;
}

std::vector<std::string> ShellConnectionDefaultsServices::Zones(const std::string& tariffFile) {
    std::vector<std::string> names;
    ctx_.engine.GetZoneNames(tariffFile, names);
    return names;
}

std::string ShellConnectionDefaultsServices::TariffTitle(const std::string& tariffFile) {
    TPhoneFileInfo info;
    return ctx_.engine.GetPhoneFileInfo(tariffFile, info) ? info.Title : std::string();
}

std::vector<std::pair<std::int32_t, std::string>> ShellConnectionDefaultsServices::UserProviders(const std::string& user) {
    std::vector<std::pair<std::int32_t, std::string>> out;
    // The manager yields name first and index second, the window wants them the other way round:
    // ("Alpha", 3) becomes (3, "Alpha").
    if (TProviderClass* p = ctx_.engine.Providers)
        for (const auto& [name, index] : p->GetUserProviders(user)) out.emplace_back(index, name);
    return out;
}

std::string ShellConnectionDefaultsServices::ProviderName(std::int32_t index) {
    const std::string name = ctx_.engine.Providers ? ctx_.engine.Providers->GetProviderName(index) : std::string();
    // A missing manager and an index without a name end the same way, so a caller has to compare
    // with "n/a" and not test for an empty string.
    return name.empty() ? std::string("n/a") : name;
}

std::vector<std::pair<std::uint8_t, std::string>> ShellConnectionDefaultsServices::Categories() {
    return CategoriesOf(ctx_.engine);
}

void ShellConnectionDefaultsServices::EditCategories(QWidget* owner) {
    // The dialog works on the engine itself and its result is dropped, so a caller that shows the
    // list has to call Categories again.
    TCatsEditDlg dlg(ctx_.engine, owner);
    ApplyFormFont(&dlg, ctx_.ini);
    ExecModal(dlg);
}

std::string ShellConnectionDefaultsServices::EntryNameOfNumber(const std::string& number) {
    IPhonebook* book = ctx_.engine.Services.phonebook;
    return book ? book->EntryNameOfNumber(number) : std::string();
}

std::vector<std::string> ShellConnectionDefaultsServices::Users() {
    std::vector<std::string> users;
    ctx_.engine.GetUserNames(users);
    return users;
}

bool ShellConnectionDefaultsServices::SelectTariffs(std::string& tariffFile, std::string& zone) {
    return more_.SelectPhoneProviderTariffs(tariffFile, zone, false, true);
}

void ShellConnectionDefaultsServices::ConfigureProviders() {
    // The configuration command's right.
    if (more_.CheckUserRight(9)) more_.ShowProviderConfig(false);
}

IMessages& ShellConnectionDefaultsServices::Messages() { return ctx_.messages; }

IHelp& ShellConnectionDefaultsServices::Help() { return *ctx_.engine.Services.help; }

bool ShellConnectionDefaultsServices::Office97Font() { return ctx_.ini.OFFICE97FONT; }

} // namespace kalmora
