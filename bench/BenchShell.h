#pragma once
// What the benchmarks of windows and the shell share: the application object on the offscreen
// platform, and a data folder's settings with twelve calendar-month billing periods and its user.
#include <QApplication>

#include <filesystem>
#include <fstream>
#include <string>

#include "engine/UserRecords.h"
#include "settings/TIniEntries.h"

namespace kalmora::bench {

inline QApplication& offscreenApp() {
    static int argc = 1;
    static char name[] = "bench";
    static char* argv[] = {name, nullptr};
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication a(argc, argv);
    return a;
}

// Settings over `folder` whose billing periods are the calendar months.
inline void monthlyPeriods(TIniEntries& ini, const std::string& folder) {
    ini.ExtendedCfg.USERDEFDATAPATH = folder;
    static const char* months[] = {"0101-3101", "0102-2902", "0103-3103", "0104-3004", "0105-3105", "0106-3006",
                                   "0107-3107", "0108-3108", "0109-3009", "0110-3110", "0111-3011", "0112-3112"};
    for (const char* m : months) ini.Periods.push_back({std::string(m, 4), std::string(m + 5, 4)});
}

// The user file of the folder with one user of every right and no password.
inline void oneUser(const std::filesystem::path& folder, const std::string& name) {
    std::ofstream(folder / "KM-User.dat", std::ios::binary)
        .write(reinterpret_cast<const char*>(NewUserRecord(name, "", 1, DefaultRights()).data()), UserRecordSize);
}

} // namespace kalmora::bench
