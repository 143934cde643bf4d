#pragma once
// Charge calculation and the storing of a finished connection; the one engine object.

#include "engine/TMenuManagerClass.h"

namespace kalmora {

class TCalcFileIO : public TMenuManagerClass {
public:
    using TMenuManagerClass::TMenuManagerClass;
};

} // namespace kalmora
