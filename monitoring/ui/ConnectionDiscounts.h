#pragma once
// The discounts of one connection (10plus and the instant discount) in the dialog
// "Rabatt 10plus und Sofortrabatt für die Verbindung festlegen", as the new-connection wizard and
// the connection-defaults editor open it on their own copy.

#include "monitoring/TConnectionsDefaultsChecker.h"

class QWidget;

namespace kalmora {

class IHelp;

// `instantDiscountLocked` (the connection uses CityWeekend, in the editor also CityPlus) unticks
// and disables the instant discount. On "Speichern" `discounts` takes the dialog's values and
// true is returned; `instantDiscountOn` then tells whether the instant-discount box was ticked
// and enabled. Any other close leaves `discounts` as it was.
bool EditConnectionDiscounts(TDiscountBlock& discounts, bool instantDiscountLocked, bool office97Font, IHelp* help,
                             QWidget* parent, bool* instantDiscountOn = nullptr);

} // namespace kalmora
