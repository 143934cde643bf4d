/*
 * Sets up a TFileIO whose settings point at the private fuzz folder, with a fixed clock, quiet
 * services and the cheapest password hash. The seed functions return raw record bytes in memory;
 * writing them out is left to the caller.
 */
#pragma once
// The file layer on the fuzz data folder, and seed files for the targets that read the data
// files: a user list of two users, their year file and a period file of March 2005.

#include <cstdlib>
#include <memory>
#include <string>

#include "FuzzSupport.h"
#include "engine/ConnectionRecord.h"
#include "engine/TFileIO.h"
#include "engine/UserRecords.h"

namespace kalmora::fuzz {

inline constexpr const char* kUserA = "ANNA";
inline constexpr const char* kUserB = "BERND";

struct DataFolderIO {
    DataFolderIO() {
        InstallTestTime();
        password::SetCost(password::Minimum());
        CalendarMonths(ini);
        // services holds the addresses of this object's own members, so the object must stay where
        // it was built.
        services.messages = &messages;
        services.progress = &progress;
        io = std::make_unique<TFileIO>(ini, services);
    }
    TIniEntries ini;
    QuietMessages messages;
    QuietProgress progress;
    CoreServices services;
    // Declared last so that it is destroyed first, while the settings and services it was built
    // from still exist.
    std::unique_ptr<TFileIO> io;
};

template <class Rec>
std::string Join(const std::initializer_list<Rec>& recs) {
    std::string s;
    for (const auto& r : recs) s.append(reinterpret_cast<const char*>(r.data()), r.size());
    return s;
}

inline std::string SeedUserList() {
    // The hash gets a fresh random salt, so these bytes differ from run to run.
    return Join({NewUserRecord(kUserA, password::FieldFor("geheim"), 1, DefaultRights()),
                 NewUserRecord(kUserB, "", 0, DefaultRights())});
}

inline std::string SeedYearFile() {
    auto a = NewYearRecord(kUserA);
    auto b = NewYearRecord(kUserB);
    return Join({a, b});
}

inline std::string SeedPeriodFile() {
    std::string s;
    for (int i = 0; i < 4; ++i) {
        ConnectionValues v;
        v.userName = i % 2 ? kUserB : kUserA;
        // Days run from 10 to 13 March; i = 1 gives 11032005, from second 32400 (09:00) to 32701.
        v.date = "1" + std::to_string(i) + "032005";
        v.start = 3600 * (8 + i);
        v.end = v.start + 300 + i;
        v.medium = "ISDN";
        v.units = 3 + i;
        v.zoneName = "CityCall";
        v.bandLabel = "Tag";
        v.charge = 0.12 * (i + 1);
        v.providerName = "Arcor";
        v.tariffName = "Telekom";
        v.target = "0301234";
        v.categoryId = i;
        auto r = BuildConnectionRecord(v);
        s.append(reinterpret_cast<const char*>(r.data()), r.size());
    }
    return s;
}

} // namespace kalmora::fuzz
