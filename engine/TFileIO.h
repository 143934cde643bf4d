#pragma once
// File layer of the engine: data files, users, year summaries and connection records.

#include "settings/THelpToolsClass.h"

namespace kalmora {

class TFileIO : public THelpToolsClass {
public:
    using THelpToolsClass::THelpToolsClass;
};

} // namespace kalmora
