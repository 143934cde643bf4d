/*
 * Lends one connection's discounts to a dialog that works on settings, through a temporary
 * TIniEntries, and copies them back only on success.
 */
#include "monitoring/ui/ConnectionDiscounts.h"

#include "dialogs/TSR10plusDlg.h"
#include "settings/TIniEntries.h"

namespace kalmora {

bool EditConnectionDiscounts(TDiscountBlock& discounts, bool instantDiscountLocked, bool office97Font, IHelp* help,
                             QWidget* parent, bool* instantDiscountOn) {
    TIniEntries copy;
    discounts.StoreTo(copy);
    // Set after StoreTo, so the caller's flag stands.
    copy.OFFICE97FONT = office97Font;
    if (!RunSR10plusDialog(copy, instantDiscountLocked, help, parent, instantDiscountOn)) return false;
    discounts = TDiscountBlock::Of(copy);
    return true;
}

} // namespace kalmora
