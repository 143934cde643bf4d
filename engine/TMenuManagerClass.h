#pragma once
// The tariff-zone menu.

#include "engine/TTarifManagerClass.h"

namespace kalmora {

class TMenuManagerClass : public TTarifManagerClass {
public:
    using TTarifManagerClass::TTarifManagerClass;
};

} // namespace kalmora
