#pragma once
// Root of the engine object: settings load and save, billing periods, dates, money and
// duration texts, command line and paths. The engine's layers derive from it.

#include "settings/Services.h"

namespace kalmora {

class TIniEntries;

class THelpToolsClass {
public:
    THelpToolsClass(TIniEntries& ini, const CoreServices& services) : Ini(ini), Services(services) {}
    virtual ~THelpToolsClass() = default;
    THelpToolsClass(const THelpToolsClass&) = delete;
    THelpToolsClass& operator=(const THelpToolsClass&) = delete;

    TIniEntries& Ini;      // the live settings object of the main window
    CoreServices Services; // windows and desktop, through small interfaces
};

} // namespace kalmora
