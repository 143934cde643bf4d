/*
 * Mirrors the engine's tariff structures as submenus and reports a clicked zone back by number. A
 * structure must be added before its zones, since AddZone drops a zone whose submenu is not found.
 * The numbers travel as "tag" properties on the actions, and the click handler and ZoneAction read
 * them back from there. A click does not decide the check mark; SetZoneChecked does.
 */
#include "dialogs/TariffZoneMenu.h"

#include <QAction>
#include <QMenu>
#include <QPointer>

#include "platform/qt/QtText.h"
#include "settings/HelpTopics.h"

namespace kalmora {

QtTariffMenuSink::QtTariffMenuSink(QMenu* menu, ZoneChosen chosen, QObject* parent)
    : QObject(parent), menu_(menu), chosen_(std::move(chosen)) {
    if (menu_) menu_->menuAction()->setProperty("helpContext", help::kTariffMenu);
}

QtTariffMenuSink::~QtTariffMenuSink() { ClearStructures(); }

void QtTariffMenuSink::ClearStructures() {
    // Only the submenus recorded in structures_ go; the menu's own entries stay.
    for (auto& s : structures_) {
        if (menu_) menu_->removeAction(s.menu->menuAction());
        delete s.menu; // frees its zone commands with it
    }
    structures_.clear();
}

void QtTariffMenuSink::AddStructure(std::int32_t structure, const std::string& title) {
    auto* sub = new QMenu(toQ(title), menu_);
    sub->setObjectName(QStringLiteral("TariffStructure%1").arg(structure));
    QAction* item = sub->menuAction();
    item->setProperty("tag", structure);
    item->setProperty("helpContext", 0);
    item->setProperty("imageIndex", kTariffStructureImage);
    if (menu_) menu_->addMenu(sub);
    structures_.push_back({structure, sub});
}

void QtTariffMenuSink::AddZone(std::int32_t structure, std::int32_t zone, const std::string& caption) {
    QMenu* sub = StructureMenu(structure);
    if (!sub) return;
    auto* action = new QAction(toQ(caption), sub);
    action->setObjectName(QStringLiteral("TariffZone%1_%2").arg(structure).arg(zone));
    action->setCheckable(true); // shows the check mark; the engine alone sets it
    action->setProperty("tag", zone);
    action->setProperty("helpContext", help::kTariffZone);
    sub->addAction(action);
    connect(action, &QAction::triggered, this, [this, action](bool checked) {
        // Qt has already toggled the mark when triggered arrives, so a click on an unchecked zone
        // comes with checked true and is set back to false. setChecked does not emit triggered, so
        // neither this line nor SetZoneChecked runs the handler again.
        action->setChecked(!checked); // no automatic checking: the selection decides
        // The handler finds the structure in the tag of the command's parent item.
        auto* parentMenu = qobject_cast<QMenu*>(action->parent());
        if (!parentMenu || !chosen_) return;
        chosen_(parentMenu->menuAction()->property("tag").toInt(), action->property("tag").toInt());
    });
}

void QtTariffMenuSink::SetZoneChecked(std::int32_t structure, std::int32_t zone, bool checked) {
    if (QAction* a = ZoneAction(structure, zone)) a->setChecked(checked);
}

QMenu* QtTariffMenuSink::StructureMenu(std::int32_t structure) const {
    // If a number was added twice, the first submenu is the one found.
    for (const auto& s : structures_)
        if (s.index == structure) return s.menu;
    return nullptr;
}

QAction* QtTariffMenuSink::ZoneAction(std::int32_t structure, std::int32_t zone) const {
    QMenu* sub = StructureMenu(structure);
    if (!sub) return nullptr;
    for (QAction* a : sub->actions())
        if (a->property("tag").toInt() == zone) return a;
    return nullptr;
}

} // namespace kalmora
