// Compiling and loading every shipped tariff structure (target: well under 50 ms in all).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/PhoneFile.h"
#include "engine/TRateReaderClass.h"
#include "platform/Paths.h"

namespace {

namespace fs = std::filesystem;
using namespace kalmora;

std::vector<std::pair<std::string, std::string>> shippedSources() {
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& e : fs::directory_iterator(KALMORA_SOURCE_RESOURCES)) {
        const std::string name = e.path().filename().string();
        if (IsRatesFileName(name)) out.emplace_back(name, paths::readFile(e.path()).value_or(""));
    }
    std::sort(out.begin(), out.end());
    return out;
}

// In memory: compile each source and load the result.
void BM_CompileAndLoadAllShipped(benchmark::State& state) {
    const auto sources = shippedSources();
    for (auto _ : state) {
        for (const auto& [name, text] : sources) {
            auto image = TRateReaderClass::CompileImage(text, {name, 0, 0}, nullptr);
            TPhoneTables tables;
            ParsePhoneImage({reinterpret_cast<const std::uint8_t*>(image->data()), image->size()}, tables, true);
            benchmark::DoNotOptimize(tables);
        }
    }
    state.counters["structures"] = static_cast<double>(sources.size());
}
BENCHMARK(BM_CompileAndLoadAllShipped)->Unit(benchmark::kMillisecond);

// Through the files: source from the program folder, compiled file written to and read from a
// temporary data folder, as at start-up.
void BM_CompileAndLoadAllShippedOnDisk(benchmark::State& state) {
    const fs::path data = fs::temp_directory_path() / ("kalmora-bench-" + std::to_string(::getpid()));
    fs::create_directories(data);
    TRateReaderClass reader(KALMORA_SOURCE_RESOURCES, data, CoreServices{});
    const auto sources = shippedSources();
    for (auto _ : state) {
        for (const auto& [name, text] : sources) {
            reader.CompileRateFile(name);
            TPhoneTables tables;
            TPhoneFileInfo info;
            bool error = false;
            reader.LoadPhoneFile("Phone" + TariffFileExtension(name), tables, error, info, true);
            benchmark::DoNotOptimize(tables);
        }
    }
    fs::remove_all(data);
}
BENCHMARK(BM_CompileAndLoadAllShippedOnDisk)->Unit(benchmark::kMillisecond);

} // namespace
