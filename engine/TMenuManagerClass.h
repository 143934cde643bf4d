#pragma once
// The tariff-zone menu: one submenu per loaded tariff structure with one command per zone,
// appended to the main window's menu "&Tarifzonen", and the check mark on the current zone.
// The engine keeps the menu's model; the main window draws it through ITariffMenuSink.

#include <memory>
#include <string>
#include <vector>

#include "engine/TTarifManagerClass.h"

namespace kalmora {

// What the main window's "&Tarifzonen" menu offers the engine. The menu's own command
// "&Tarifzone wählen..." and its separator stay; structure submenus follow them.
class ITariffMenuSink {
public:
    virtual ~ITariffMenuSink() = default;
    // Removes every structure submenu with its zone commands.
    virtual void ClearStructures() = 0;
    // Appends a structure submenu: caption `title`, help context 0, tag `structure`, image 3.
    virtual void AddStructure(std::int32_t structure, const std::string& title) = 0;
    // Appends a zone command to the structure's submenu: caption `caption` (an "&" marks the
    // accelerator), no automatic checking, help context 4100, group 0, tag `zone`. Choosing it
    // selects (structure, zone) through the main window.
    virtual void AddZone(std::int32_t structure, std::int32_t zone, const std::string& caption) = 0;
    virtual void SetZoneChecked(std::int32_t structure, std::int32_t zone, bool checked) = 0;
};

inline constexpr int kTariffStructureImage = 3;

class TMenuManagerClass : public TTarifManagerClass {
public:
    TMenuManagerClass(TIniEntries& ini, const CoreServices& services);
    ~TMenuManagerClass() override;

    struct ZoneEntry {
        std::int32_t Zone = 0;
        std::string Caption;
        const TTariffZoneRecord* Record = nullptr;
        bool Checked = false;
    };
    struct StructureEntry {
        std::string Title;
        std::int32_t Structure = 0;
        std::vector<ZoneEntry> Zones;
    };
    // One entry per loaded structure, in load order.
    std::vector<StructureEntry> TariffMenu;
    std::int32_t LastCheckedStructure = -1;
    std::int32_t LastCheckedZone = -1;
    // The main window's menu; may be null (tests, start-up before the window exists).
    ITariffMenuSink* MenuSink = nullptr;

    void ClearTariffMenu();
    void BuildTariffMenu();
    void UncheckAllZones();
    // Checks the zone's command and makes the zone current, falling back to zone 0 of the
    // structure or to structure 0; false when the menu is empty or the structure reached has
    // no zone. The indexes passed are never negative.
    bool CheckZone(std::int32_t structure, std::int32_t zone);

private:
    void setChecked(std::int32_t s, std::int32_t z, bool checked);
    bool validZone(std::int32_t s, std::int32_t z) const;
};

} // namespace kalmora
