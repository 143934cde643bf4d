/*
 * Mirrors the loaded tariff structures as a two-level menu model, keeps the check mark on the
 * current zone and passes changes on to the sink if one is set. Building copies titles and
 * captions but only points at the zone records, so the model has to be rebuilt when Structures or
 * its zones change. Checking a zone removes the earlier mark, settles on an existing zone and then
 * selects it in the base class.
 */
#include "engine/TMenuManagerClass.h"

namespace kalmora {

TMenuManagerClass::TMenuManagerClass(TIniEntries& ini, const CoreServices& services)
    : TTarifManagerClass(ini, services) {}

// The main window may already be gone: the menu model is dropped without calling the sink.
TMenuManagerClass::~TMenuManagerClass() { TariffMenu.clear(); }

void TMenuManagerClass::ClearTariffMenu() {
    TariffMenu.clear();
    if (MenuSink) MenuSink->ClearStructures();
}

void TMenuManagerClass::BuildTariffMenu() {
    ClearTariffMenu();
    for (std::size_t s = 0; s < Structures.size(); ++s) {
        const auto& st = *Structures[s];
        StructureEntry entry;
        // The structure's own title: the title list also holds files that were not loaded.
        entry.Title = st.FileInfo.Title;
        entry.Structure = static_cast<std::int32_t>(s);
        if (MenuSink) MenuSink->AddStructure(entry.Structure, entry.Title);
        for (std::size_t z = 0; z < st.Tables.Zones.size(); ++z) {
            ZoneEntry ze;
            ze.Zone = static_cast<std::int32_t>(z);
            ze.Caption = UnderscoreToSpace(st.Tables.Zones[z].Name());
            ze.Record = &st.Tables.Zones[z];
            if (MenuSink) MenuSink->AddZone(entry.Structure, ze.Zone, ze.Caption);
            entry.Zones.push_back(std::move(ze));
        }
        TariffMenu.push_back(std::move(entry));
    }
}

bool TMenuManagerClass::validZone(std::int32_t s, std::int32_t z) const {
    return s >= 0 && static_cast<std::size_t>(s) < TariffMenu.size() && z >= 0 &&
           static_cast<std::size_t>(z) < TariffMenu[static_cast<std::size_t>(s)].Zones.size();
}

void TMenuManagerClass::setChecked(std::int32_t s, std::int32_t z, bool checked) {
    // Stale indexes, such as a remembered zone after a rebuild with fewer zones, end here without
    // effect.
    if (!validZone(s, z)) return;
    TariffMenu[static_cast<std::size_t>(s)].Zones[static_cast<std::size_t>(z)].Checked = checked;
    if (MenuSink) MenuSink->SetZoneChecked(s, z, checked);
}

void TMenuManagerClass::UncheckAllZones() {
    for (const auto& st : TariffMenu)
        for (const auto& z : st.Zones) setChecked(st.Structure, z.Zone, false);
}

bool TMenuManagerClass::CheckZone(std::int32_t s, std::int32_t z) {
    if (TariffMenu.empty()) return false;
    const bool bothSet = LastCheckedStructure >= 0 && LastCheckedZone >= 0;
    // One usable pair clears just its own mark; a half-set pair or a structure past the end clears
    // all marks.
    if (bothSet && static_cast<std::size_t>(LastCheckedStructure) < TariffMenu.size())
        setChecked(LastCheckedStructure, LastCheckedZone, false);
    else if (LastCheckedStructure >= 0 || LastCheckedZone >= 0)
        UncheckAllZones();

    // With two structures, (5, 3) becomes (0, 3) if structure 0 has a zone 3, otherwise (0, 0).
    if (s < 0 || static_cast<std::size_t>(s) >= TariffMenu.size()) {
        s = 0;
        if (!validZone(s, z)) z = 0;
    } else if (!validZone(s, z)) {
        z = 0;
    }
    if (!validZone(s, z)) return false; // the structure reached has no zone
    LastCheckedStructure = s;
    LastCheckedZone = z;
    setChecked(s, z, true);
    SelectTarifZone(s, z);
    return true;
}

} // namespace kalmora
