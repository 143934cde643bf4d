// A year of 100 000 connections of one user exported as a text file (Windows and DOS character
// set) and as a dBase table, each to a file in a private temporary folder (target at most 1 s).
// The dBase table (about 150 MB) is written as it goes: the counter "rss_growth_mb" is how far
// the process's peak memory grew while writing it (target: a few MB, not the file's size).

#include <benchmark/benchmark.h>

#include <fstream>
#include <random>
#include <string>

#include "bench/BenchFolder.h"
#include "engine/ConnectionRecord.h"
#include "reports/ConnectionExport.h"

namespace {

using namespace kalmora;

constexpr int RecordCount = 100000;

const std::vector<TConnectionRecord>& year() {
    static const std::vector<TConnectionRecord> records = [] {
        std::mt19937 rng(7);
        std::vector<TConnectionRecord> out;
        out.reserve(RecordCount);
        for (int i = 0; i < RecordCount; ++i) {
            const int month = 1 + i * 12 / RecordCount;
            const int day = 1 + static_cast<int>(rng() % 28);
            ConnectionValues v;
            v.userName = "Jörg Müller";
            v.date = kalmora::bench::TwoDigits(day) + kalmora::bench::TwoDigits(month) + "2026";
            v.start = static_cast<int>(rng() % 86000);
            v.end = v.start + 30 + static_cast<int>(rng() % 3000);
            v.medium = "ISDN";
            v.units = 1 + static_cast<int>(rng() % 40);
            v.charge = v.units * 0.0612;
            v.zoneName = "Zone " + std::to_string(rng() % 20);
            v.bandLabel = "Mondschein";
            v.target = "030 1234567 - Bäckerei";
            v.categoryId = static_cast<int>(i % 4);
            out.push_back(BuildConnectionRecord(v));
        }
        return out;
    }();
    return records;
}

reports::ExportFormats formats() {
    reports::ExportFormats f;
    f.CategoryName = [](std::uint8_t id) { return id ? "Kategorie Ä" + std::to_string(id) : std::string(); };
    return f;
}

// The process's peak resident memory in kB (VmHWM).
long peakKb() {
    std::ifstream status("/proc/self/status");
    std::string key;
    long value = 0;
    while (status >> key) {
        if (key == "VmHWM:") {
            status >> value;
            return value;
        }
        status.ignore(1 << 20, '\n');
    }
    return 0;
}

void TextExport(benchmark::State& state) {
    const auto& records = year();
    const auto charset = state.range(0) ? reports::ExportCharset::Oem : reports::ExportCharset::Ansi;
    bench::TempFolder folder;
    const QString file = QString::fromStdString((folder.root / "export.txt").string());
    for (auto _ : state) {
        if (!reports::WriteTextExport(file, records, formats(), charset, [](int) {}))
            state.SkipWithError("not written");
    }
    state.counters["entries"] = RecordCount;
}
BENCHMARK(TextExport)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void DbfExport(benchmark::State& state) {
    const auto& records = year();
    bench::TempFolder folder;
    const QString file = QString::fromStdString((folder.root / "export.dbf").string());
    const long before = peakKb();
    for (auto _ : state) {
        if (reports::WriteDbfExport(file, records, formats(), {2026, 3, 5}, [](int) {}) != reports::DbfResult::Written)
            state.SkipWithError("not written");
    }
    state.counters["rss_growth_mb"] = static_cast<double>(peakKb() - before) / 1024.0;
    state.counters["file_mb"] = (513.0 + RecordCount * 1514.0 + 1) / (1024.0 * 1024.0);
}
BENCHMARK(DbfExport)->Unit(benchmark::kMillisecond);

} // namespace
