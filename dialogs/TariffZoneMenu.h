#pragma once
// The main window's menu "&Tarifzonen" as the engine's tariff-menu sink: one submenu per loaded
// tariff structure with one command per zone, appended after the menu's own entries.
//
// The main window keeps one of these for its menu and sets engine.MenuSink to it; choosing a
// zone command calls `chosen(structure, zone)`, which runs the main window's zone selection
// (that in turn comes back through TMenuManagerClass::CheckZone and SetZoneChecked).

#include <QObject>

#include <functional>
#include <vector>

#include "engine/TMenuManagerClass.h"

class QAction;
class QMenu;

namespace kalmora {

class QtTariffMenuSink : public QObject, public ITariffMenuSink { // a plain QObject: it owns connections only
public:
    using ZoneChosen = std::function<void(std::int32_t structure, std::int32_t zone)>;
    QtTariffMenuSink(QMenu* menu, ZoneChosen chosen, QObject* parent = nullptr);
    ~QtTariffMenuSink() override;

    void ClearStructures() override;
    void AddStructure(std::int32_t structure, const std::string& title) override;
    void AddZone(std::int32_t structure, std::int32_t zone, const std::string& caption) override;
    void SetZoneChecked(std::int32_t structure, std::int32_t zone, bool checked) override;

    // The command of a zone; null when there is none.
    QAction* ZoneAction(std::int32_t structure, std::int32_t zone) const;
    QMenu* StructureMenu(std::int32_t structure) const;

private:
    struct Structure {
        std::int32_t index;
        QMenu* menu;
    };
    QMenu* menu_;
    ZoneChosen chosen_;
    std::vector<Structure> structures_;
};

} // namespace kalmora
