/*
 * Fills a zone box by name and hands its current name to the zone tree as the starting point.
 */
#include "dialogs/TariffZoneBox.h"

#include <QComboBox>

#include <vector>

#include "engine/TCalcFileIO.h"
#include "platform/qt/QtText.h"

namespace kalmora {

void FillZoneBox(QComboBox* box, const TariffDialogContext& ctx, const std::string& structureFile,
                 const std::string& zone) {
    box->clear();
    std::vector<std::string> zones;
    if (ctx.Engine) ctx.Engine->GetZoneNames(structureFile, zones);
    for (const std::string& z : zones) box->addItem(toQ(z));
    const int index = box->findText(toQ(zone), Qt::MatchExactly);
    // An unknown zone falls back to the first entry; an empty box gets -1, which PickOtherZone
    // reads as no zone.
    box->setCurrentIndex(index >= 0 ? index : (box->count() > 0 ? 0 : -1));
}

bool PickOtherZone(const TariffDialogContext& ctx, const QComboBox* box, std::string& structureFile,
                   std::string& zone) {
    if (!ctx.SelectPhoneProviderTariffs) return false;
    // Overwritten before the question is asked, so a false result can leave zone changed.
    zone = box->currentIndex() >= 0 ? fromQ(box->currentText()) : std::string();
    return ctx.SelectPhoneProviderTariffs(structureFile, zone, true, true);
}

} // namespace kalmora
