#pragma once
// The least-cost-routing fixture tariff (tests/engine/data/lcr.rates) compiled from a program
// folder of its own and loaded into an engine: structure "PHONE.LCR", zone 2 current, "anna"
// logged on. 15 March 2005, 10:00, is a Tuesday morning of its day tariff.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "engine/TCalcFileIO.h"
#include "settings/TIniEntries.h"

namespace kalmora::test {

inline void LoadLcrTariff(TCalcFileIO& engine, TIniEntries& ini, const std::filesystem::path& program,
                          const std::filesystem::path& data) {
    namespace fs = std::filesystem;
    fs::create_directories(program);
    fs::copy_file(fs::path(KALMORA_SOURCE_RESOURCES) / ".." / "tests" / "engine" / "data" / "lcr.rates",
                  program / "Rates.lcr");
    ini.ExtendedCfg.DontCheckRatesFiles = true;
    engine.SetTariffFolders(program, data);
    ASSERT_TRUE(engine.RateReader().CompileRateFile("Rates.lcr"));
    ini.PhoneFiles = {"PHONE.LCR"};
    engine.CollectTarifFiles(ini.PhoneFiles, data);
    ASSERT_TRUE(engine.LoadTarifStructures());
    ASSERT_TRUE(engine.SelectTarifZone(0, 2));
    engine.LoggedOnUser = [] { return std::string("anna"); };
}

} // namespace kalmora::test
