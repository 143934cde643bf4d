#pragma once
// The zone box of the tariff windows: filled with a structure's zones, and the choice of another
// structure and zone through the zone tree.

#include <string>

#include "dialogs/TariffDialogContext.h"

class QComboBox;

namespace kalmora {

// Fills the box with the zones of the structure and selects `zone`, else the first zone.
void FillZoneBox(QComboBox* box, const TariffDialogContext& ctx, const std::string& structureFile,
                 const std::string& zone);
// Asks the zone tree (change button shown, a structure alone allowed) starting from `structureFile`
// and the box's zone; on OK `structureFile` and `zone` hold the choice.
bool PickOtherZone(const TariffDialogContext& ctx, const QComboBox* box, std::string& structureFile,
                   std::string& zone);

} // namespace kalmora
