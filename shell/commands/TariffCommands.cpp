/*
 * Keeps the tariff menu in step with the settings, the user's provider and the structures the
 * engine describes. The menu is built in order: ClearStructures, then AddStructure before the
 * AddZone calls that belong to it. Two maps keep the created menus and items, so that later calls
 * find them by index. A chosen item reports its indexes through zoneChosen, which has to be set
 * before the zones are added.
 */
#include "shell/commands/TariffCommands.h"

#include <QMenu>
#include <QToolButton>

#include "engine/TCalcFileIO.h"
#include "engine/TProviderClass.h"
#include "platform/qt/QtText.h"
#include "settings/TIniEntries.h"
#include "shell/main/ActionRegistry.h"
#include "shell/main/MainState.h"
#include "shell/main/MenuSearch.h"
#include "shell/main/TMain.h"

namespace kalmora {

TariffCommands::TariffCommands(ShellContext& ctx) : ctx_(ctx) {}

QMenu* TariffCommands::tariffMenu() const { return ctx_.main.findChild<QMenu*>(QStringLiteral("Tarifzonen1")); }

void TariffCommands::UpdateTariffOptionChecks() {
    // A name without a registered action is skipped.
    auto check = [this](const char* name, bool on) {
        if (QAction* a = ctx_.actions.action(name)) a->setChecked(on);
    };
    check("CityWeekendTarifverwenden1", ctx_.ini.CityWeekend.ACTIVE);
    check("CityPlusTarifverwenden1", ctx_.ini.CityPlus.ACTIVE);
    check("Sofortrabattverwenden1", ctx_.ini.SRACTIVE);
    check("ISDNDoubleMenuItem1", ctx_.ini.ISDNDouble);
    UpdateProviderCheck();
}

void TariffCommands::UpdateProviderCheck() {
    const bool provider =
        ctx_.engine.Providers && ctx_.engine.Providers->IsCurrentUserProvider(ctx_.state.CurrentUser, -1);
    if (QAction* a = ctx_.actions.action("Providerverwenden1")) a->setChecked(provider);
    // "P" switches to the provider's charges: only while a provider is used.
    if (QToolButton* p = ctx_.main.MBtn1) {
        p->setEnabled(provider);
        // Only the loss of the provider changes the button's check; gaining one leaves it to the
        // user.
        if (!provider) p->setChecked(false);
    }
}

bool TariffCommands::SelectTariffZone(std::int32_t structure, std::int32_t zone) {
    // Negative indexes are refused before the engine is asked.
    if (structure < 0 || zone < 0) return false;
    return ctx_.engine.CheckZone(structure, zone);
}

void TariffCommands::ClearStructures() {
    // The zone items are children of these menus and die with them, so zones_ must be emptied too
    // and its items not deleted again.
    for (auto& entry : structures_) delete entry.second; // takes its menu entry along
    structures_.clear();
    zones_.clear();
}

void TariffCommands::AddStructure(std::int32_t structure, const std::string& title) {
    QMenu* parent = tariffMenu();
    if (!parent) return;
    auto* menu = new QMenu(toQ(title), parent);
    menu->setObjectName(QStringLiteral("TariffStructure%1").arg(structure));
    parent->addMenu(menu);
    structures_[structure] = menu;
}

void TariffCommands::AddZone(std::int32_t structure, std::int32_t zone, const std::string& caption) {
    auto it = structures_.find(structure);
    // A zone whose structure was not added is ignored.
    if (it == structures_.end()) return;
    QAction* a = it->second->addAction(toQ(caption));
    a->setCheckable(true);
    // Decided once, here: setting zoneChosen later does not enable items that already exist.
    a->setEnabled(bool(zoneChosen));
    a->setObjectName(QStringLiteral("TariffZone%1_%2").arg(structure).arg(zone));
    // The structure index on the submenu's action, the zone index on the item.
    it->second->menuAction()->setProperty("Tag", structure);
    a->setProperty("Tag", zone);
    connect(a, &QAction::triggered, this, [this, a] {
        // The structure is the Tag of the tariff menu's sub-menu that holds the item.
        const QAction* group = FindMenuGroupOfAction(a, ctx_.main.menuBar());
        if (group && zoneChosen) zoneChosen(group->property("Tag").toInt(), a->property("Tag").toInt());
    });
    zones_[{structure, zone}] = a;
}

void TariffCommands::SetZoneChecked(std::int32_t structure, std::int32_t zone, bool checked) {
    // The key is the pair, as zone numbers may repeat between structures; an unknown pair is
    // ignored.
    auto it = zones_.find({structure, zone});
    if (it != zones_.end()) it->second->setChecked(checked);
}

} // namespace kalmora
