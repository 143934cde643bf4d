// Loading and saving the whole settings, from and to the registry hive and an INI file.
// Target: load + save of the whole settings well under 20 ms.

#include "settings/SettingsIO.h"
#include "settings/TTheIniFile.h"
#include "settings/TTheRegIniFile.h"

#include <benchmark/benchmark.h>

#include "bench/BenchFolder.h"

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <unistd.h>

using namespace kalmora;

namespace {

// Times loading and saving against stores that live in a temporary folder. The constructor fills a
// settings object by a first load, adds sample lists and saves it, so the registry has content
// before a loop begins. The benchmarks that load do so into a new TIniEntries each time, while
// those that save or export alone reuse the prepared object. Each benchmark function builds its
// own Setup outside the timed loop.
struct Setup {
    bench::TempFolder temp; // first member: removed last
    std::filesystem::path root = temp.root;
    std::shared_ptr<RegistryHive> hive;
    std::unique_ptr<TTheRegIniFile> reg;
    std::unique_ptr<TTheIniFile> iniStore;
    TYearList years{2024, 2025, 2026};
    settings::SettingsEnvironment env;
    TIniEntries ini;

    // Both variables are overwritten for the whole process and point below the temporary folder,
    // which must therefore exist first; the member order sees to that.
    Setup() {
        ::setenv("KALMORA_CONFIG_DIR", (root / "config").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
        std::filesystem::create_directories(root / "data" / "Kalmora");
        hive = std::make_shared<RegistryHive>(root / "registry.db");
        reg = std::make_unique<TTheRegIniFile>(nullptr, hive);
        iniStore = std::make_unique<TTheIniFile>(nullptr);
        env.Registry = reg.get();
        env.Years = &years;
        env.CurrentYear = 2026;
        env.Defaults.now = 46000.5;
        env.ProgramFolder = root.string();
        // A settings object as a user has it: every section filled once by the first load.
        settings::LoadSettings(ini, *reg, "", env);
        // These lists are set after the load, which could otherwise replace them, and before the
        // save, so that later loads find them in the registry.
        ini.PhoneFiles = {"PHONE.TKM", "PHONE.ARC"};
        ini.Programs = {{"Editor", "gedit", "", 1}, {"Rechner", "gnome-calculator", "", 1}};
        ini.LCR = {TLCRUser{"ANNA", std::vector<TLCREntry>{{"T-Online", true, 1, ""}, {"Arcor", false, 2, ""}}}};
        ini.ControlList = settings::DefaultControlList();
        settings::SaveSettings(ini, *reg, "", env);
    }
    // The stores go before the hive they use, and all of them before the temporary folder, because
    // members are destroyed only after this body has run.
    ~Setup() {
        iniStore.reset();
        reg.reset();
        hive.reset();
    }
};

void BM_RegistryLoadAndSave(benchmark::State& state) {
    Setup s;
    for (auto _ : state) {
        TIniEntries loaded;
        benchmark::DoNotOptimize(settings::LoadSettings(loaded, *s.reg, "", s.env));
        benchmark::DoNotOptimize(settings::SaveSettings(loaded, *s.reg, "", s.env));
    }
}
BENCHMARK(BM_RegistryLoadAndSave)->Unit(benchmark::kMillisecond);

void BM_RegistryLoad(benchmark::State& state) {
    Setup s;
    for (auto _ : state) {
        TIniEntries loaded;
        benchmark::DoNotOptimize(settings::LoadSettings(loaded, *s.reg, "", s.env));
    }
}
BENCHMARK(BM_RegistryLoad)->Unit(benchmark::kMillisecond);

// Saves the same, unchanged object each time, over values the constructor has already stored.
void BM_RegistrySave(benchmark::State& state) {
    Setup s;
    for (auto _ : state) benchmark::DoNotOptimize(settings::SaveSettings(s.ini, *s.reg, "", s.env));
}
BENCHMARK(BM_RegistrySave)->Unit(benchmark::kMillisecond);

void BM_IniExportAndImport(benchmark::State& state) {
    Setup s;
    const std::string file = (s.root / "export.ini").string();
    for (auto _ : state) {
        // The export comes first because the import reads the file it writes; each iteration
        // reuses the same path.
        benchmark::DoNotOptimize(settings::ExportSettingsToIni(s.ini, *s.iniStore, file, s.env));
        TIniEntries loaded;
        benchmark::DoNotOptimize(settings::LoadSettings(loaded, *s.iniStore, file, s.env));
    }
}
BENCHMARK(BM_IniExportAndImport)->Unit(benchmark::kMillisecond);

} // namespace
