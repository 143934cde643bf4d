#pragma once
// A connection stored in the data files as a test puts it there: through the file layer's own
// AddEntry, with the fields a month view shows.

#include <cstdint>
#include <string>

#include "engine/ConnectionRecord.h"
#include "engine/TFileIO.h"

namespace kalmora::test {

struct StoredConnection {
    std::string user, date; // date "ddmmyyyy"
    std::int32_t start = 0, seconds = 60;
    std::string medium = "Voice", zone = "City", band = "Tag";
    double charge = 0.06;
    std::string tariff{}; // the tariff structure's file name
    double providerCharge = 0;
    std::int32_t providerIndex = -1; // the provider that charged it; -1 none
};

// Adds the connection to its billing period's file; false when the file layer refused it.
inline bool StoreConnection(TFileIO& files, const StoredConnection& c) {
    ConnectionValues v;
    v.userName = c.user;
    v.date = c.date;
    v.start = c.start;
    v.end = c.start + c.seconds;
    v.medium = c.medium;
    v.charge = c.charge;
    v.zoneName = c.zone;
    v.bandLabel = c.band;
    v.tariffName = c.tariff;
    v.providerCharge = c.providerCharge;
    v.providerIndex = c.providerIndex;
    TPeriodCounts counts{};
    TPeriodSums sums{};
    return files.AddEntry(v, counts, sums);
}

} // namespace kalmora::test
