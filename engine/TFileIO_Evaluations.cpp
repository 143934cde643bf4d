// Whole period files for the evaluations that read the records of several users at once.

#include <filesystem>
#include <new>

#include "engine/ConnectionRecord.h"
#include "engine/TFileIO.h"
#include "engine/TFileIO_DataFile.h"

namespace kalmora {

bool TFileIO::ReadPeriodFile(int period, int year, std::vector<TConnectionRecord>& records) {
    records.clear();
    if (period < 1 || period > 12) return false;
    const std::string path = PeriodFilePath(period, year);
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) return false;
    auto f = OpenDataFile(path, Access::Read);
    if (!f) return false;
    const std::int64_t whole = f->Size() / ConnectionRecordSize;
    try {
        records.resize(static_cast<std::size_t>(whole));
    } catch (const std::bad_alloc&) {
        records.clear();
        return false;
    }
    static_assert(sizeof(TConnectionRecord) == ConnectionRecordSize);
    const std::size_t got = f->ReadSome(0, records.data(), records.size() * ConnectionRecordSize);
    records.resize(got / ConnectionRecordSize);
    return true;
}

} // namespace kalmora
