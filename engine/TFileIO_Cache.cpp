// The entry cache: the live entries of one user in one billing period; loading a period,
// the month view's rows and the sorting of a period file.

#include <algorithm>
#include <filesystem>
#include <limits>
#include <new>

#include "engine/TFileIO.h"
#include "engine/TFileIO_DataFile.h"
#include "platform/Cp1252.h"
#include "platform/Paths.h"
#include "settings/DataFileMove.h"
#include "settings/TIniEntries.h"

namespace kalmora {

namespace fs = std::filesystem;

namespace {
constexpr const char* MemoryText =
    "Nicht genügend Speicher, um alle Einträge anzuzeigen. Löschen Sie Verbindungen.";
constexpr int MaxGridRows = 16368;
} // namespace

std::string TFileIO::EntrySortKey(const TConnectionRecord& record) const {
    auto c = Conn(record);
    return DateTextToSortKey(c.Date()) + SecondsToTimeText(false, c.Start());
}

int TFileIO::FindCachedSerial(std::int32_t serial) const { return EntryCache->records.Find(serial); }

void TFileIO::AddToCache(const TConnectionRecord& record, std::int32_t index) {
    auto c = Conn(record);
    EntryCache->records.Insert(record, index, c.Serial(), EntryDateStartKey(c.DateBytes(), c.Start()));
}

void TFileIO::ResetEntryCache(bool force) {
    if (!force && !Ini.ExtendedCfg.CLRCACHE) return;
    auto fresh = std::make_unique<TCacheClass>();
    if (EntryCache) fresh->records.TakeRoomOf(EntryCache->records);
    EntryCache = std::move(fresh);
}

bool TFileIO::LoadPeriodEntries(const std::string& userName, int period, int year, TPeriodCounts& counts,
                                TPeriodSums& sums, bool check) {
    if (!EntryCache->stale && EntryCache->user == userName && EntryCache->period == period &&
        EntryCache->year == year)
        return true;
    ResetEntryCache(true);
    UnreadableSerials.clear();
    if (!LoadUsers(period, year)) return false;
    if (period < 1 || period > 12) return true;
    const std::string path = PeriodFilePath(period, year);

    std::error_code ec;
    std::unique_ptr<DataFile> f;
    if (fs::exists(path, ec)) {
        f = OpenDataFile(path, Access::Read);
    } else {
        f = OpenDataFile(path, Access::ReadWriteCreate);
    }
    if (!f) return false;

    Gauge(0);
    const std::int64_t size = f->Size();
    std::int32_t found = 0;
    double sum = 0;
    int impossibleDates = 0;
    std::string damage; // the damaged entries as they are stored: the same damage is told once
    const std::string nameBytes = cp1252::fromUtf8(userName);
    auto& table = EntryCache->records;
    try {
        table.Reserve(static_cast<std::size_t>(size / ConnectionRecordBytes));
    } catch (const std::bad_alloc&) {
        // The entries are added one by one; the one that finds no room reports it.
    }
    // The file lists its entries by serial as a rule: the table is sorted only when they came out of order.
    bool inOrder = true;
    std::int64_t lastOrder = std::numeric_limits<std::int64_t>::min();
    bool outOfMemory = false;
    ForEachRecord<ConnectionRecordSize>(*f, [&](std::int64_t i, const TConnectionRecord& rec) {
        auto c = Conn(rec);
        if (!c.IsLive() || !c.BelongsToBytes(nameBytes)) return true;
        if (!c.IsReadable()) {
            ++impossibleDates;
            damage.append(reinterpret_cast<const char*>(rec.data()), rec.size());
            UnreadableSerials.push_back(c.Serial());
            return true;
        }
        try {
            const std::int64_t order = TEntryTable::SerialOrder(c.Serial());
            inOrder = inOrder && order >= lastOrder;
            lastOrder = order;
            table.Add(rec, static_cast<std::int32_t>(i), c.Serial(), EntryDateStartKey(c.DateBytes(), c.Start()));
        } catch (const std::bad_alloc&) {
            outOfMemory = true;
            return false;
        }
        ++found;
        sum += c.Charge();
        return true;
    });
    Gauge(100);
    f.reset();
    DeleteIfEmpty(path);

    EntryCache->user = CutString(userName, 129);
    EntryCache->stale = false;
    if (!inOrder) EntryCache->records.Sort();
    EntryCache->period = period;
    EntryCache->year = year;

    bool ok = true;
    const std::size_t p = static_cast<std::size_t>(period - 1);
    if (check && (counts[p] != found || sums[p] != sum)) {
        std::unique_ptr<DataFile> yf;
        ok = OpenYearFileForWriting(year, userName, yf);
        if (ok) {
            TUserYearRecord yr{};
            int idx = FindYearRecord(*yf, userName, yr);
            if (idx >= 0) {
                Year(yr).SetEntryCount(period, found);
                Year(yr).SetChargeSum(period, sum);
                WriteYearRecord(*yf, idx, yr);
            }
            UserCache->year = UserCache->period = -1;
            counts[p] = found;
            sums[p] = sum;
        }
    }

    // Told once the cache and the year's counts are whole: a message box lets the event loop run.
    if (outOfMemory) ShowMessage(MemoryText, mkFehler);
    // Told once per file while its partial record stays; the append overwrites it.
    if (size % ConnectionRecordBytes != 0 && FirstTelling("partial:" + path + ":" + std::to_string(size)))
        ShowMessage("Zu wenig Bytes gelesen als erforderlich. Ein Teil der Informationen ist verloren.", mkFehler);
    if (impossibleDates > 0 && FirstTelling("damaged:" + path + ":" + std::to_string(std::hash<std::string>{}(damage))))
        ShowMessage("Die Datei " + path + " enthält " + std::to_string(impossibleDates) +
                        " Eintrag/Einträge mit ungültigem Datum oder Betrag, die nicht angezeigt werden. Prüfen Sie die "
                        "Abrechnungsperioden und führen Sie einen Neuaufbau durch!",
                    mkFehler);
    return ok;
}

bool TFileIO::GetPeriodEntries(const std::string& userName, int period, int year,
                               std::vector<TFileRecordClass*>& list) {
    list.clear();
    TPeriodCounts counts{};
    TPeriodSums sums{};
    if (!LoadPeriodEntries(userName, period, year, counts, sums, false)) return false;
    for (auto& e : EntryCache->records) list.push_back(&e);
    return true;
}

bool TFileIO::SortPeriodEntries(const std::string& userName, int period, int year, bool showProgress) {
    {
        std::int32_t p = 0, y = 0;
        GetPeriodOfDate(GetPeriodStartDate(period, year), p, y);
        period = p;
        year = y;
    }
    TPeriodCounts counts{};
    TPeriodSums sums{};
    if (!LoadUsers(period, year) || !LoadPeriodEntries(userName, period, year, counts, sums, false)) return false;
    const std::string path = PeriodFilePath(period, year);
    const std::string yearPath = YearFilePath(year);
    BackupFiles(yearPath, path);

    // The period file stays in place until the sorted file replaces it in one rename, so at
    // every moment all records are in a readable period file. With CREATEBAK the ".bak" is the
    // period file as it was: a second name of the same file while the sort runs (made in no
    // time), which keeps the old records once the sorted file has taken the name; a sort that
    // does not end with the rename leaves a real copy. Without CREATEBAK no ".bak" is made,
    // and one that is there (from a time with CREATEBAK, or another installation's) stays.
    std::error_code ec;
    const std::string bak = BakName(path);
    const bool hadFile = fs::exists(path, ec);
    struct BakGuard {
        std::string path, bak;
        bool linked = false, replaced = false;
        ~BakGuard() {
            if (!linked || replaced) return;
            // The link would follow every later change of the period file.
            std::error_code e;
            fs::remove(bak, e);
            paths::copyFileReplacing(path, bak);
        }
    } bakGuard{path, bak};
    if (hadFile && Ini.CREATEBAK) {
        ClearReadOnly(bak);
        fs::remove(bak, ec);
        fs::create_hard_link(path, bak, ec);
        bakGuard.linked = !ec;
        if (ec && !paths::copyFileReplacing(path, bak)) {
            ShowMessage("Die Sicherungskopie " + bak + " konnte nicht angelegt werden. Die Einträge wurden nicht "
                        "sortiert.",
                        mkFehler);
            return false;
        }
    }
    OnSortStep(1);

    const fs::path dir = fs::path(path).parent_path();
    std::string prefix;
    prefix += '.';
    prefix += fs::path(path).filename().string();
    prefix += ".sort-";
    const fs::path tmp = paths::makeUniqueFile(dir, prefix);
    struct TempGuard {
        fs::path p;
        ~TempGuard() {
            std::error_code e;
            if (!p.empty()) fs::remove(p, e);
        }
    } guard{tmp};
    if (tmp.empty()) return CheckOpenResult(EACCES, path);
    // The sorted file takes the place of the period file with its mode and group.
    paths::prepareReplacement(tmp, path);
    auto out = OpenDataFile(tmp.string(), Access::ReadWrite);
    std::unique_ptr<DataFile> in;
    if (out && hadFile) in = OpenDataFile(path, Access::Read);
    std::unique_ptr<DataFile> yf;
    if (!out || (hadFile && !in) || !OpenYearFileForWriting(year, userName, yf)) return false;

    if (showProgress) {
        Step("Fremdnutzerdaten kopieren...");
        Gauge(0);
    }
    // The file is written front to back in blocks; `written` counts the records handed to the writer.
    std::int64_t written = 0, flushed = 0;
    bool ok = true;
    std::string block;
    constexpr std::int64_t BlockRecords = 1024;
    block.reserve(static_cast<std::size_t>(BlockRecords * ConnectionRecordBytes));
    auto put = [&](const TConnectionRecord& rec) {
        block.append(reinterpret_cast<const char*>(rec.data()), rec.size());
        ++written;
        if (written - flushed == BlockRecords) {
            ok = ok && out->WriteAt(flushed * ConnectionRecordBytes, block.data(), block.size());
            flushed = written;
            block.clear();
        }
    };
    if (in) {
        const std::int64_t size = in->Size();
        const std::int64_t whole = size / ConnectionRecordBytes;
        const std::string nameBytes = cp1252::fromUtf8(userName);
        const bool readWhole =
            ForEachRecord<ConnectionRecordSize>(*in, [&](std::int64_t i, const TConnectionRecord& rec) {
                if (showProgress && i % 100 == 0) Gauge(Percent(static_cast<double>(i), 0, static_cast<double>(whole)));
                auto c = Conn(rec);
                // The user's own entries come from the cache; a record the load could not take
                // (an impossible date) is kept as it is.
                if (c.IsLive() && !(c.BelongsToBytes(nameBytes) && c.IsReadable())) put(rec);
                return ok;
            });
        in.reset();
        if (!readWhole) {
            // The sorted file would lack the records that could not be read: nothing is replaced.
            ShowMessage("Die Datei " + path + " konnte nicht vollständig gelesen werden. Die Einträge wurden nicht "
                        "sortiert.",
                        mkFehler);
            return false;
        }
        if (size % ConnectionRecordBytes != 0)
            ShowMessage("Zu wenig Bytes gelesen als erforderlich. Ein Teil der Informationen könnte verloren sein.",
                        mkFehler);
    }
    OnSortStep(2);

    if (showProgress) {
        Step("Sortiere Daten...");
        Gauge(0);
    }
    // The entries are ordered by date and start (stable: equal keys keep the order of their
    // serials) through an index; the table then takes that order under the new serials.
    auto& table = EntryCache->records;
    const auto n = static_cast<std::uint32_t>(table.Count());
    std::vector<std::uint32_t> order(n);
    for (std::uint32_t i = 0; i < n; ++i) order[i] = i;
    const bool numericKeys =
        std::all_of(table.begin(), table.end(), [](const TEntryTable::Entry& e) { return e.dateStart != 0; });
    if (numericKeys) {
        std::vector<std::uint64_t> keys(n);
        for (std::uint32_t i = 0; i < n; ++i) keys[i] = table.At(static_cast<int>(i)).dateStart;
        std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) { return keys[a] < keys[b]; });
    } else {
        // A start outside the hours of two digits orders by its text.
        std::vector<std::string> keys(n);
        for (std::uint32_t i = 0; i < n; ++i) keys[i] = EntrySortKey(table.At(static_cast<int>(i)).record);
        std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) { return keys[a] < keys[b]; });
    }
    table.Permute(order);

    std::int32_t serial = 0;
    for (auto& e : table) {
        if (!ok) break;
        if (showProgress && serial % 200 == 0) Gauge(Percent(serial, 0, static_cast<double>(n)));
        ++serial;
        Conn(e.record).SetSerial(serial);
        e.serial = serial;
        e.index = static_cast<std::int32_t>(written);
        put(e.record);
    }
    ok = ok && out->WriteAt(flushed * ConnectionRecordBytes, block.data(), block.size()) && out->Sync();
    out.reset();
    OnSortStep(3);
    if (!ok) {
        // Nothing replaced: the period file keeps every record.
        ResetEntryCache(true);
        ShowMessage("Die sortierte Datei " + path + " konnte nicht geschrieben werden. Die Einträge wurden nicht "
                    "sortiert.",
                    mkFehler);
        return false;
    }
    if (written == 0) {
        fs::remove(path, ec);
        bakGuard.replaced = true;
    } else {
        // Nothing put in the place of a data folder that went meanwhile: the sort is told undone.
        if (InGoneDataFolder(path)) {
            ResetEntryCache(true);
            return false;
        }
        ClearReadOnly(path);
        fs::rename(tmp, path, ec);
        if (ec) {
            ResetEntryCache(true);
            return CheckOpenResult(EACCES, path);
        }
        bakGuard.replaced = true;
        guard.p.clear();
    }
    OnSortStep(4);

    TUserYearRecord yr{};
    int idx = FindYearRecord(*yf, userName, yr);
    if (idx >= 0) {
        Year(yr).SetLastSerial(period, serial);
        WriteYearRecord(*yf, idx, yr);
    }
    UserCache->year = UserCache->period = -1;
    if (showProgress) Step("Lese Daten...");
    return true;
}

void TFileIO::RemoveSortLeftovers() {
    if (InGoneDataFolder(GetDataPath())) return;
    std::error_code ec;
    const fs::path dir = fs::path(GetDataPath());
    std::vector<fs::path> links;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.size() <= 4 || !datafiles::isPeriodFileName(name.substr(0, name.size() - 4) + ".dat") ||
            name.compare(name.size() - 4, 4, ".bak") != 0)
            continue;
        fs::path period = it->path();
        period.replace_extension(".dat");
        std::error_code e;
        // A sort's ".bak" is a second name of its period file until the sorted file replaces
        // it; one still sharing its file was left by a sort that did not end. Every other
        // ".bak" is a backup copy: the program never deletes one on its own.
        if (fs::equivalent(it->path(), period, e) && !e) links.push_back(it->path());
    }
    for (const auto& p : links) {
        fs::remove(p, ec);
        if (Ini.CREATEBAK) {
            fs::path period = p;
            period.replace_extension(".dat");
            paths::copyFileReplacing(period, p);
        }
    }
}

bool TFileIO::LoadPeriodIntoGrid(const std::string& userName, int period, int year, TGridContent& grid,
                                 TPeriodCounts& counts, TPeriodSums& sums, bool ascending) {
    grid = TGridContent{};
    if (userName.empty()) return true;
    const DataAccessShown busy(*this);
    if (!LoadUsers(period, year) || !LoadPeriodEntries(userName, period, year, counts, sums, true)) return false;

    const auto& columns = Ini.ListColumns;
    grid.columnCount = std::max<int>(2, static_cast<int>(columns.size()) + 1);
    Gauge(0);
    const int n = EntryCache->records.Count();
    grid.rows.reserve(static_cast<std::size_t>(std::min(n, MaxGridRows)));
    for (int k = 0; k < n; ++k) {
        if (k == MaxGridRows) {
            ShowMessage(MemoryText, mkFehler);
            break;
        }
        const auto* holder = EntryCache->records.Objects(ascending ? k : n - 1 - k);
        auto c = Conn(holder->record);
        std::vector<std::string> row(static_cast<std::size_t>(grid.columnCount));
        row[0] = std::to_string(c.Serial());
        row[1] = InsertDateSeparators(c.Date());
        for (std::size_t i = 1; i < columns.size(); ++i) {
            std::string& cell = row[i + 1];
            switch (columns[i].Col) {
            case 2: cell = SecondsToTimeText(false, c.Start()); break;
            case 3: cell = SecondsToTimeText(false, c.End()); break;
            case 4: cell = SecondsToTimeText(false, c.Duration()); break;
            case 5: cell = c.Medium(); break;
            case 6: cell = std::to_string(c.Units()); break;
            case 7: cell = c.ZoneName(); break;
            case 8: cell = c.BandLabel(); break;
            case 9: cell = MoneyToText4(false, c.Charge()); break;
            case 10: cell = std::to_string(c.Utilisation()) + "%"; break;
            case 11: cell = MoneyToText4(false, c.ProviderCharge()); break;
            case 12: cell = c.Target().empty() ? "(unbekannt)" : c.Target(); break;
            case 13: cell = Categories.GetCategoryName(c.CategoryId()); break;
            default: break;
            }
        }
        grid.rows.push_back(std::move(row));
    }
    Gauge(100);
    for (const auto& col : columns)
        if (col.Width < 1) grid.autoSizeColumns = true;

    PutTotalsIntoUserCache(userName, counts, sums);
    ResetEntryCache(false);
    return true;
}

} // namespace kalmora
