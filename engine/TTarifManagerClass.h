#pragma once
// Tariff structures, zones and holidays.

#include "engine/TBudgetClass.h"

namespace kalmora {

class TTarifManagerClass : public TBudgetClass {
public:
    using TBudgetClass::TBudgetClass;
};

} // namespace kalmora
