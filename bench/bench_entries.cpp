// Period files, side by side in one run:
//   LoadPeriod/<n>      reads a period file of n connection records into the entry cache for one
//                       user (CPU time; target at 100 000 records: at most 30 ms, and linear up to
//                       1 000 000); measured after a first load that faults in the cache's memory;
//   SortPeriod/<n>      loads, sorts by date and start, renumbers and writes the file again, with
//                       its crash safety (temporary file, sync, rename) (wall time);
//   SyncedCopy/<n>      a raw copy of the same file: read, written to a new file, synced and renamed
//                       over the old one (wall time); the sort's target is at most twice this.
//   StoreFlushes/<m>    one connection appended to a period file of 1 000 records with its year
//                       summary and summaries note (wall time): m = 0 without any flush (a store
//                       whose journal stands for the note, before the records were flushed), 1 with
//                       the note flushed before the record and the records and summary flushed
//                       before the note goes, all on the calling thread (the cost of those flushes
//                       per store), 2 the same with the flushes handed to the disk queue (the
//                       window's own work; the queue is drained between stores, outside the
//                       timing), 3 as 2 with the wait for the note's flush before the record (the
//                       change's whole time; the window runs its events while it waits).
// The records are of one user (and a few deleted ones) in random order of date and start.

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <thread>

#include "bench/BenchFolder.h"
#include "engine/CrashFile.h"
#include "engine/TFileIO.h"
#include "platform/DiskQueue.h"
#include "settings/TIniEntries.h"

namespace {

using namespace kalmora;
namespace fs = std::filesystem;

using Folder = bench::TempFolder;

std::string makePeriodFile(int count) {
    std::mt19937 rng(42);
    std::string out;
    out.reserve(static_cast<std::size_t>(count) * ConnectionRecordSize);
    for (int i = 0; i < count; ++i) {
        ConnectionValues v;
        v.userName = "Anna";
        int day = 1 + static_cast<int>(rng() % 31);
        v.date = kalmora::bench::TwoDigits(day) + "032005";
        v.start = static_cast<int>(rng() % 86400);
        v.end = v.start + 120;
        v.charge = 0.1;
        v.zoneName = "Fern";
        auto rec = BuildConnectionRecord(v);
        Conn(rec).SetSerial(i + 1);
        if (i % 50 == 0) Conn(rec).MakeTombstone();
        out.append(reinterpret_cast<const char*>(rec.data()), rec.size());
    }
    return out;
}

const std::string& image(int count) {
    static std::map<int, std::string> images;
    auto it = images.find(count);
    if (it == images.end()) it = images.emplace(count, makePeriodFile(count)).first;
    return it->second;
}

struct Engine {
    Folder folder;
    TIniEntries ini;
    std::unique_ptr<TFileIO> io;
    int count;
    explicit Engine(int n) : count(n) {
        ini.ExtendedCfg.USERDEFDATAPATH = folder.root.string();
        static const char* months[] = {"0101-3101", "0102-2902", "0103-3103", "0104-3004", "0105-3105", "0106-3006",
                                       "0107-3107", "0108-3108", "0109-3009", "0110-3110", "0111-3011", "0112-3112"};
        for (const char* m : months) ini.Periods.push_back({std::string(m, 4), std::string(m + 5, 4)});
        std::ofstream(folder.root / "KM-User.dat", std::ios::binary)
            .write(reinterpret_cast<const char*>(NewUserRecord("Anna", "", 1, DefaultRights()).data()),
                   UserRecordSize);
        io = std::make_unique<TFileIO>(ini, CoreServices{});
        io->LoadUsers(3, 2005);
    }
    fs::path file() const { return folder.root / "C032005.dat"; }
    void resetFile() {
        std::ofstream(file(), std::ios::binary | std::ios::trunc) << image(count);
        io->ResetEntryCache(true);
    }
};

void LoadPeriod(benchmark::State& state) {
    Engine e(static_cast<int>(state.range(0)));
    e.resetFile();
    TPeriodCounts counts{};
    TPeriodSums sums{};
    // The first load faults in the cache's memory; the loads after it reuse that room.
    e.io->LoadPeriodEntries("Anna", 3, 2005, counts, sums, false);
    for (auto _ : state) {
        e.io->ResetEntryCache(true);
        e.io->LoadPeriodEntries("Anna", 3, 2005, counts, sums, false);
        benchmark::DoNotOptimize(e.io->EntryCache.get());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(LoadPeriod)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

void SortPeriod(benchmark::State& state) {
    Engine e(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        e.resetFile();
        state.ResumeTiming();
        e.io->SortPeriodEntries("Anna", 3, 2005, false);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(SortPeriod)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The floor of a crash-safe rewrite: the same bytes read, written to a new file, synced, renamed.
void SyncedCopy(benchmark::State& state) {
    Engine e(static_cast<int>(state.range(0)));
    const fs::path tmp = e.folder.root / ".copy";
    std::string buffer;
    for (auto _ : state) {
        state.PauseTiming();
        e.resetFile();
        state.ResumeTiming();
        const int in = ::open(e.file().c_str(), O_RDONLY | O_CLOEXEC);
        buffer.resize(static_cast<std::size_t>(fs::file_size(e.file())));
        std::size_t got = 0;
        for (ssize_t r; got < buffer.size() && (r = ::read(in, buffer.data() + got, buffer.size() - got)) > 0;)
            got += static_cast<std::size_t>(r);
        ::close(in);
        const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        std::size_t put = 0;
        for (ssize_t w; put < got && (w = ::write(fd, buffer.data() + put, got - put)) > 0;)
            put += static_cast<std::size_t>(w);
        ::fsync(fd);
        ::close(fd);
        fs::rename(tmp, e.file());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(SyncedCopy)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The engine with the summaries note's switch reachable.
class StoringIO : public TFileIO {
public:
    using TFileIO::JournalOnDisk;
    using TFileIO::TFileIO;
};

void StoreFlushes(benchmark::State& state) {
    const int mode = static_cast<int>(state.range(0));
    Engine e(1000);
    e.resetFile();
    auto io = std::make_unique<StoringIO>(e.ini, CoreServices{});
    io->LoadUsers(3, 2005);
    // The private state folder of the run (the note's folder without a crash-recovery file).
    ::setenv("XDG_STATE_HOME", (e.folder.root / "state").c_str(), 1);
    auto queue = mode >= 2 ? std::make_shared<DiskQueue>() : nullptr;
    CrashRecoveryFile crash(e.folder.root / "state" / "Kalmora.crash", queue);
    CrashFileKeeper keeper(crash);
    fs::create_directories(crash.Path().parent_path());
    // Without a crash-recovery file the note goes at once, and with a journal it is not flushed.
    io->CrashKeeper = mode == 0 ? nullptr : &keeper;
    io->JournalOnDisk = mode == 0;
    if (mode == 3)
        io->AwaitDisk = [](DiskMarkRef done, DiskState wanted) {
            while (!done->Settled(wanted)) std::this_thread::yield();
        };
    ConnectionValues v;
    v.userName = "Anna";
    v.date = "15032005";
    v.charge = 0.1;
    v.zoneName = "Fern";
    int k = 0;
    for (auto _ : state) {
        v.start = (k++ * 130) % 86000;
        v.end = v.start + 120;
        TPeriodCounts counts{};
        TPeriodSums sums{};
        if (!io->AddEntry(v, counts, sums)) state.SkipWithError("not stored");
        state.PauseTiming();
        crash.Settle();
        state.ResumeTiming();
    }
}
BENCHMARK(StoreFlushes)->Arg(0)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
