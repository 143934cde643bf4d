// The tariff tools: one call priced against every zone of all shipped structures (target:
// at most 1 ms; loading the structures is not measured).
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <filesystem>
#include <string>

#include "bench/BenchFolder.h"
#include "engine/PhoneFile.h"
#include "engine/TTarifManagerClass.h"
#include "engine/TariffTools.h"
#include "settings/TIniEntries.h"

namespace {

namespace fs = std::filesystem;
using namespace kalmora;

void BM_PriceEveryZoneOfAllShipped(benchmark::State& state) {
    bench::TempFolder folder;
    ::setenv("XDG_DATA_HOME", (folder.root / "data").c_str(), 1);
    ::setenv("KALMORA_CONFIG_DIR", (folder.root / "config").c_str(), 1);
    const fs::path data = folder.root / "data" / "Kalmora";
    fs::create_directories(data);
    TIniEntries ini;
    TTarifManagerClass manager(ini, CoreServices{});
    manager.SetTariffFolders(KALMORA_SOURCE_RESOURCES, data);
    for (const auto& e : fs::directory_iterator(KALMORA_SOURCE_RESOURCES))
        if (IsRatesFileName(e.path().filename().string())) manager.RateReader().CompileRateFile(e.path().filename().string());
    TTariffTool tool(manager);
    if (!tool.Load()) {
        state.SkipWithError("no shipped structure");
        return;
    }
    tool.SetHolidayYear(2005);
    // A quarter of an hour from 17:55 on a Tuesday, across a change of band in most zones.
    const ToolCall call{"15.03.2005", 17 * 3600 + 55 * 60, 18 * 3600 + 10 * 60};
    auto priceAll = [&] {
        double sum = 0;
        std::size_t zones = 0;
        for (std::size_t s = 0; s < tool.Structures().size(); ++s)
            for (std::size_t z = 0; z < tool.Structures()[s].Tables.Zones.size(); ++z, ++zones)
                sum += tool.CalculateCharge(s, static_cast<std::int32_t>(z), call).Cost;
        benchmark::DoNotOptimize(sum);
        return zones;
    };
    const std::size_t zones = priceAll(); // the zones' band lists are prepared on first use
    for (auto _ : state) priceAll();
    state.counters["structures"] = static_cast<double>(tool.Structures().size());
    state.counters["zones"] = static_cast<double>(zones);
}
BENCHMARK(BM_PriceEveryZoneOfAllShipped)->Unit(benchmark::kMicrosecond);

} // namespace
