#pragma once
// The menu "Tarifzonen": the tariff option check marks, the structure submenus that the engine
// describes (ITariffMenuSink) and the zone selected at start-up.

#include <QObject>

#include <functional>
#include <map>

#include "engine/TMenuManagerClass.h"
#include "shell/main/ShellContext.h"

class QAction;
class QMenu;

namespace kalmora {

class TariffCommands : public QObject, public ITariffMenuSink {
    Q_OBJECT
public:
    explicit TariffCommands(ShellContext& ctx);

    // The check marks of CityWeekend, CityPlus, Sofortrabatt, channel bundling and "Provider verwenden".
    void UpdateTariffOptionChecks();
    // "Provider verwenden" and the provider button as the current user's provider entry says.
    void UpdateProviderCheck();
    bool SelectTariffZone(std::int32_t structure, std::int32_t zone);
    // A zone command of the menu was chosen (structure and zone index); unset: the commands stay disabled.
    std::function<void(std::int32_t structure, std::int32_t zone)> zoneChosen;

    // ITariffMenuSink
    void ClearStructures() override;
    void AddStructure(std::int32_t structure, const std::string& title) override;
    void AddZone(std::int32_t structure, std::int32_t zone, const std::string& caption) override;
    void SetZoneChecked(std::int32_t structure, std::int32_t zone, bool checked) override;

private:
    QMenu* tariffMenu() const;

    ShellContext& ctx_;
    std::map<std::int32_t, QMenu*> structures_;
    std::map<std::pair<std::int32_t, std::int32_t>, QAction*> zones_;
};

} // namespace kalmora
