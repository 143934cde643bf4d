#pragma once
// What the fuzz targets share: a message box that answers every question with its first
// button, a clock fixed at 15 March 2005, a sleeper that never sleeps, and a private data
// folder for the targets that read files.

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "platform/Clock.h"
#include "settings/Services.h"
#include "settings/TIniEntries.h"

namespace kalmora::fuzz {

class QuietMessages : public IMessages {
public:
    int ProgMsgBox(const std::string&, const std::string&, int, int buttons) override {
        ++shown;
        return buttons == 0 ? mrOk : mrYes;
    }
    int shown = 0;
};

class QuietProgress : public IProgress {
public:
    void setStepText(const std::string&) override {}
    void setPercent(int) override {}
    void pump() override {}
};

// The date stands still; the tick moves only when the sleeper is asked to wait.
class FixedClock : public IClock {
public:
    LocalDateTime now() const override { return {2005, 3, 15, 10, 0, 0, 0}; }
    std::int64_t tickMs() const override { return tick; }
    std::int64_t tick = 0;
};

class NoSleep : public ISleeper {
public:
    explicit NoSleep(FixedClock& c) : clock_(c) {}
    void sleepMs(int ms) override { clock_.tick += ms; }

private:
    FixedClock& clock_;
};

// Installs the fixed clock and the sleeper once per process.
inline void InstallTestTime() {
    static FixedClock clockObj;
    static NoSleep sleeperObj(clockObj);
    static bool done = [] {
        setClock(&clockObj);
        setSleeper(&sleeperObj);
        return true;
    }();
    (void)done;
}

// A data folder private to this process, made once and removed when the process ends.
inline const std::filesystem::path& DataFolder() {
    // Never destroyed, so that the removal at exit can still read it.
    static const std::filesystem::path* dir = [] {
        auto* d = new std::filesystem::path(std::filesystem::temp_directory_path() /
                                            ("kalmora-fuzz-" + std::to_string(::getpid())));
        std::filesystem::create_directories(*d);
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(*dir, ec);
        });
        return d;
    }();
    return *dir;
}

// Empties the data folder.
inline void ClearDataFolder() {
    for (const auto& e : std::filesystem::directory_iterator(DataFolder())) std::filesystem::remove_all(e.path());
}

inline void WriteFile(const std::filesystem::path& p, std::string_view bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Writes `bytes` as a seed file when KALMORA_FUZZ_SEEDS names a folder (see docs/bench-and-fuzz.md).
inline void WriteSeed(const char* name, std::string_view bytes) {
    if (const char* dir = std::getenv("KALMORA_FUZZ_SEEDS")) {
        std::filesystem::create_directories(dir);
        WriteFile(std::filesystem::path(dir) / name, bytes);
    }
}

// Settings with calendar months as billing periods and the data folder above.
inline void CalendarMonths(TIniEntries& ini) {
    static const char* months[] = {"0101-3101", "0102-2902", "0103-3103", "0104-3004", "0105-3105", "0106-3006",
                                   "0107-3107", "0108-3108", "0109-3009", "0110-3110", "0111-3011", "0112-3112"};
    ini.Periods.clear();
    for (const char* m : months) ini.Periods.push_back({std::string(m, 4), std::string(m + 5, 4)});
    ini.ExtendedCfg.USERDEFDATAPATH = DataFolder().string();
}

} // namespace kalmora::fuzz
