#pragma once
// Budgets of the billing periods.

#include "engine/TFileIO.h"

namespace kalmora {

class TBudgetClass : public TFileIO {
public:
    using TFileIO::TFileIO;
};

} // namespace kalmora
