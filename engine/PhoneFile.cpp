/*
 * Writes a compiled tariff file as one memory image and reads such an image back into zone, band,
 * holiday, application, free-time and no-10plus tables. Writing works out the offsets and the
 * total size first, then fills a zeroed buffer of exactly that size. Reading checks the header,
 * loads the zones and then follows offsets down to the records, with one reader whose byte budget
 * is shared by the whole parse. The zone count fixes how many per-zone lists must exist. The
 * remaining functions recognise tariff file names and pack file times into DOS stamps.
 */
#include "engine/PhoneFile.h"
#include "settings/DataFileMove.h"

#include <cctype>
#include <ctime>
#include <sys/stat.h>

namespace kalmora {

namespace {

constexpr std::size_t kHeaderSize = TPhoneFileHeader::Size;
// The writer puts the info block and the zone table at these fixed places; the parsers go by the
// offsets stored in the header instead.
constexpr std::size_t kInfoOffset = kHeaderSize;
constexpr std::size_t kZoneTableOffset = kInfoOffset + TPhoneInfoBlock::Size; // 1246

// A zone past the end of the lists counts as 0 records, so writeDirectory never calls its fill for
// that zone and the missing list is never indexed.
template <typename List>
std::size_t countAt(const std::vector<List>& lists, std::size_t z) {
    return z < lists.size() ? lists[z].size() : 0;
}

// Sums every list, including any past the last zone, so the room reserved from it is at least what
// the per-zone loops write.
template <typename List>
std::size_t countAll(const std::vector<List>& lists) {
    std::size_t n = 0;
    for (const auto& l : lists) n += l.size();
    return n;
}

// Appends raw bytes of fixed-size records to the image at a position.
class ImageWriter {
public:
    // The zero fill matters: bytes that no record covers, such as the last 44 of each 48-byte
    // index entry, go out as zeros.
    explicit ImageWriter(std::size_t total) : buf_(total, '\0') {}
    // The span points into buf_, so it must not be used after take().
    std::span<std::uint8_t> at(std::size_t off, std::size_t len) {
        bytes::checkRange(buf_.size(), off, len);
        return {reinterpret_cast<std::uint8_t*>(buf_.data()) + off, len};
    }
    template <typename Rec>
    void put(std::size_t off, const Rec& r) {
        auto dst = at(off, Rec::Size);
        std::copy(r.data.begin(), r.data.end(), dst.begin());
    }
    // Moves the buffer out; the writer is finished after this call.
    std::string take() { return std::move(buf_); }

private:
    std::string buf_;
};

// Writes one directory and its weekday and weekend records from position `pos`; returns the
// position after them.
template <typename Rec, typename Fill>
std::size_t writeDirectory(ImageWriter& w, std::size_t pos, std::size_t weekdayCount, std::size_t weekendCount,
                           Fill fill) {
    // The directory comes first and its records follow without a gap. With pos 2000 and records
    // of, say, 40 bytes, 3 weekday and 2 weekend records give wdOff 2024, wdSize 120, weOff 2144,
    // weSize 80 and a return value of 2224.
    TTableDirectory dir;
    const std::size_t wdOff = pos + TTableDirectory::Size, wdSize = weekdayCount * Rec::Size;
    const std::size_t weOff = wdOff + wdSize, weSize = weekendCount * Rec::Size;
    bytes::setI32(dir.span(), TTableDirectory::oWeekdayOffset, static_cast<std::int32_t>(wdOff));
    bytes::setI32(dir.span(), TTableDirectory::oWeekdaySize, static_cast<std::int32_t>(wdSize));
    bytes::setI32(dir.span(), TTableDirectory::oWeekendOffset, static_cast<std::int32_t>(weOff));
    bytes::setI32(dir.span(), TTableDirectory::oWeekendSize, static_cast<std::int32_t>(weSize));
    w.put(pos, dir);
    std::size_t p = wdOff;
    // Weekday records must be written first: p then stands at weOff when the weekend loop starts,
    // as the directory already says.
    for (std::size_t i = 0; i < weekdayCount; ++i, p += Rec::Size) w.put(p, fill(false, i));
    for (std::size_t i = 0; i < weekendCount; ++i, p += Rec::Size) w.put(p, fill(true, i));
    return p;
}

// Reads the file against its real size. Every request is checked before a byte is read, and
// the record bytes handed out over the whole parse may not exceed the file's size (a sound file
// holds each record once, so shared or looping areas cannot multiply the memory used).
class ImageReader {
public:
    // The budget starts at the file size. In a 1000-byte image, two directories naming the same
    // 600-byte table fail at the second one, because only 400 bytes are left.
    explicit ImageReader(std::span<const std::uint8_t> image) : img_(image), budget_(image.size()) {}
    std::size_t size() const { return img_.size(); }

    // An (offset, size) pair of the file: both non-negative and inside the file.
    bool fits(std::int64_t off, std::int64_t len) const {
        // The length is compared with what remains after the offset, so no sum can overflow. In a
        // 1000-byte image, offset 900 with length 100 fits and length 101 does not. An empty range
        // at the very end also fits.
        return off >= 0 && len >= 0 && static_cast<std::uint64_t>(off) <= img_.size() &&
               static_cast<std::uint64_t>(len) <= img_.size() - static_cast<std::uint64_t>(off);
    }
    // Copies `count` records of type Rec from `off` into `out`; false when they do not fit.
    template <typename Rec>
    bool readRecords(std::int64_t off, std::size_t count, std::vector<Rec>& out) {
        const std::uint64_t len = static_cast<std::uint64_t>(count) * Rec::Size;
        // All limits are checked before the reserve below, so a made-up count cannot cause a large
        // allocation. The count test also keeps len small enough that the multiplication above has
        // not wrapped.
        if (count > img_.size() || !fits(off, static_cast<std::int64_t>(len)) || len > budget_) return false;
        budget_ -= len;
        out.reserve(out.size() + count);
        for (std::size_t i = 0; i < count; ++i) {
            Rec r;
            auto src = img_.subspan(static_cast<std::size_t>(off) + i * Rec::Size, Rec::Size);
            std::copy(src.begin(), src.end(), r.data.begin());
            // A record with a text that does not fit ends the read; the records before it stay in
            // out.
            if (!r.TextsValid()) return false;
            out.push_back(r);
        }
        return true;
    }
    // Reads one record without charging the budget and without checking its texts, so a caller
    // that needs valid texts must call TextsValid itself. It serves index entries, directories and
    // the info block.
    template <typename Rec>
    bool readOne(std::int64_t off, Rec& r) {
        if (!fits(off, Rec::Size)) return false;
        auto src = img_.subspan(static_cast<std::size_t>(off), Rec::Size);
        std::copy(src.begin(), src.end(), r.data.begin());
        return true;
    }

private:
    std::span<const std::uint8_t> img_;
    std::uint64_t budget_;
};

// Reads one table of records that the header or a directory names by (offset, size).
// Absent (offset or size 0): nothing read. Otherwise the size must be a multiple of the record.
template <typename Rec>
bool readTable(ImageReader& r, std::int32_t off, std::int32_t size, std::vector<Rec>& out) {
    // Offset 0 is where the header lies, so it can stand for no table. The writer gives an empty
    // table a real offset with size 0, which also ends here.
    if (off == 0 || size == 0) return true;
    // The sign is tested first because the division below works on an unsigned value.
    if (size < 0 || size % static_cast<std::int32_t>(Rec::Size) != 0) return false;
    return r.readRecords(off, static_cast<std::size_t>(size) / Rec::Size, out);
}

// Copies the header before judging the total size, so h is filled even when WrongSize is returned.
// The stored size must equal the real one exactly: a truncated file and one with extra bytes are
// both refused.
PhoneImageStatus checkHeader(std::span<const std::uint8_t> image, TPhoneFileHeader& h) {
    if (image.size() < kHeaderSize) return PhoneImageStatus::ShortHeader;
    std::copy(image.begin(), image.begin() + kHeaderSize, h.data.begin());
    if (h.TotalSize() < 0 || static_cast<std::uint64_t>(h.TotalSize()) != image.size())
        return PhoneImageStatus::WrongSize;
    return PhoneImageStatus::Ok;
}

// Reads one per-zone pair of record lists through the index at (indexOff, indexSize).
template <typename Rec>
bool readIndexed(ImageReader& r, std::int32_t indexOff, std::int32_t indexSize, std::size_t zones,
                 std::vector<std::vector<Rec>>& weekday, std::vector<std::vector<Rec>>& weekend) {
    weekday.clear();
    weekend.clear();
    if (indexOff != 0 && indexSize != 0) {
        if (indexSize < 0 || indexSize % static_cast<std::int32_t>(kIndexEntrySize) != 0) return false;
        const std::size_t entries = static_cast<std::size_t>(indexSize) / kIndexEntrySize;
        // An index that is present must have one entry for each zone. For 3 zones it takes 3 * 48
        // = 144 bytes; any other size is corrupt, since lists are matched to zones by position
        // alone.
        if (entries != zones || !r.fits(indexOff, indexSize)) return false;
        for (std::size_t i = 0; i < entries; ++i) {
            // Only the first 4 bytes of an entry are used: the absolute offset of that zone's
            // directory.
            ByteRecord<4> entry;
            if (!r.readOne(static_cast<std::int64_t>(indexOff) + static_cast<std::int64_t>(i * kIndexEntrySize), entry))
                return false;
            TTableDirectory dir;
            if (!r.readOne(bytes::getI32(entry.span(), 0), dir)) return false;
            // Both lists are added before either is read, so the two vectors stay the same length
            // even when a read fails.
            weekday.emplace_back();
            weekend.emplace_back();
            if (!readTable(r, dir.WeekdayOffset(), dir.WeekdaySize(), weekday.back())) return false;
            if (!readTable(r, dir.WeekendOffset(), dir.WeekendSize(), weekend.back())) return false;
        }
    }
    // A file without the index still gives every zone its (empty) lists.
    weekday.resize(zones);
    weekend.resize(zones);
    return true;
}

} // namespace

// Must hold before text() is used on a header taken from a file. A new text field has to be added
// here as well.
bool TPhoneFileHeader::TextsValid() const {
    using tariffrec::shortStringFits;
    return shortStringFits(span(), oTitle, wTitle) && shortStringFits(span(), oStrVersion, wStrVersion) &&
           shortStringFits(span(), oVersion, wVersion) && shortStringFits(span(), oFileDate, wFileDate) &&
           shortStringFits(span(), oWWW, wWWW) && shortStringFits(span(), oSourceName, wSourceName);
}

// The same check for the info block, whose last text ends at 543 + 129 = 672 of its 680 bytes.
bool TPhoneInfoBlock::TextsValid() const {
    using tariffrec::shortStringFits;
    return shortStringFits(span(), oHotline, wHotline) && shortStringFits(span(), oEMail, wEMail) &&
           shortStringFits(span(), oComment, wComment) && shortStringFits(span(), oAccessCode, wAccessCode) &&
           shortStringFits(span(), oCopyright, wCopyright);
}

// Layout after the info block: zone table, each zone's band directory with its bands, holidays,
// applications, free-time index with its directories and records, then the same for no-10plus. The
// offsets computed here must agree with the write order below; a new area needs both changed.
std::string BuildPhoneImage(const TPhoneFileInfo& info, const TPhoneSourceStamp& source, const TPhoneTables& t) {
    const std::size_t n = t.Zones.size();
    const std::size_t h = t.Holidays.size();
    const std::size_t a = t.Applications.size();
    const std::size_t bands = countAll(t.WeekdayBands) + countAll(t.WeekendBands);
    const std::size_t freeTimes = countAll(t.WeekdayFreeTimes) + countAll(t.WeekendFreeTimes);
    const std::size_t no10plus = countAll(t.WeekdayNo10plus) + countAll(t.WeekendNo10plus);

    const std::size_t zoneSize = n * TTariffZoneRecord::Size;
    const std::size_t bandStart = kZoneTableOffset + zoneSize;
    const std::size_t holidayOff = bandStart + n * TTableDirectory::Size + bands * TTariffBandRecord::Size;
    const std::size_t holidaySize = h * TTariffHolidayRecord::Size;
    const std::size_t appOff = holidayOff + holidaySize;
    const std::size_t appSize = a * TApplicationRecord::Size;
    const std::size_t freeIndexOff = appOff + appSize;
    // The whole index stands before the first directory. With 3 zones the free-time directories
    // start 144 bytes after freeIndexOff.
    const std::size_t indexSize = n * kIndexEntrySize;
    const std::size_t no10IndexOff =
        freeIndexOff + indexSize + n * TTableDirectory::Size + freeTimes * TFreeTimeRecord::Size;
    const std::size_t total = no10IndexOff + indexSize + n * TTableDirectory::Size + no10plus * TNo10plusRecord::Size;
    // Offsets and sizes are stored as signed 32-bit numbers. None exceeds the total, so this one
    // check, made before the first i32 call, covers them all.
    if (total > 0x7FFFFFFF) throw std::length_error("tariff file too large");

    auto i32 = [](std::size_t v) { return static_cast<std::int32_t>(v); };
    TPhoneFileHeader hd;
    using H = TPhoneFileHeader;
    hd.setI32(H::oFormat, kPhoneFileFormat);
    hd.setI32(H::oHeaderSize, i32(kHeaderSize));
    hd.setText(H::oTitle, H::wTitle, info.Title);
    hd.setText(H::oStrVersion, H::wStrVersion, info.StrVersion);
    hd.setText(H::oVersion, H::wVersion, info.Version);
    hd.setText(H::oFileDate, H::wFileDate, info.FileDate);
    hd.setText(H::oWWW, H::wWWW, info.WWW);
    hd.setText(H::oSourceName, H::wSourceName, source.SourceName);
    hd.setI32(H::oSourceSize, source.SourceSize);
    hd.setI32(H::oTotalSize, i32(total));
    hd.setI32(H::oSourceStamp, source.SourceStamp);
    hd.data[H::oCityWeekend] = info.CityWeekend24123112 ? 1 : 0;
    hd.data[H::oActivate10plus] = info.Activate10plus ? 1 : 0;
    hd.setI32(H::oZoneTable, i32(kZoneTableOffset));
    hd.setI32(H::oZoneTable + 4, i32(zoneSize));
    hd.setI32(H::oHolidayTable, i32(holidayOff));
    hd.setI32(H::oHolidayTable + 4, i32(holidaySize));
    hd.setI32(H::oApplicationTable, i32(appOff));
    hd.setI32(H::oApplicationTable + 4, i32(appSize));
    hd.setI32(H::oFreeTimeIndex, i32(freeIndexOff));
    hd.setI32(H::oFreeTimeIndex + 4, i32(indexSize));
    hd.setI32(H::oNo10plusIndex, i32(no10IndexOff));
    hd.setI32(H::oNo10plusIndex + 4, i32(indexSize));
    hd.setI32(H::oInfoBlock, i32(kInfoOffset));
    hd.setI32(H::oInfoBlock + 4, i32(TPhoneInfoBlock::Size));

    TPhoneInfoBlock ib;
    using I = TPhoneInfoBlock;
    bytes::setShortString(ib.span(), I::oHotline, I::wHotline, info.Hotline);
    bytes::setShortString(ib.span(), I::oEMail, I::wEMail, info.EMail);
    bytes::setShortString(ib.span(), I::oComment, I::wComment, info.Comment);
    bytes::setShortString(ib.span(), I::oAccessCode, I::wAccessCode, info.AccessCode);
    bytes::setShortString(ib.span(), I::oCopyright, I::wCopyright, info.Copyright);

    ImageWriter w(total);
    w.put(0, hd);
    w.put(kInfoOffset, ib);

    std::size_t pos = bandStart;
    for (std::size_t z = 0; z < n; ++z) {
        // A copy is changed, because the directory offset is known only here and the caller's
        // tables are const.
        TTariffZoneRecord zone = t.Zones[z];
        zone.SetBandDirOffset(i32(pos));
        w.put(kZoneTableOffset + z * TTariffZoneRecord::Size, zone);
        // The returned position is where the next zone's directory starts.
        pos = writeDirectory<TTariffBandRecord>(
            w, pos, countAt(t.WeekdayBands, z), countAt(t.WeekendBands, z),
            [&](bool weekend, std::size_t i) { return (weekend ? t.WeekendBands : t.WeekdayBands)[z][i]; });
    }

    // Set from the computed offset, not carried on from the loop: band lists beyond the last zone
    // were counted but not written, which leaves zero bytes before this point.
    pos = holidayOff;
    for (const auto& day : t.Holidays) {
        TTariffHolidayRecord r;
        // At most the first 10 characters of a holiday text are stored.
        r.SetDate(day.substr(0, 10));
        w.put(pos, r);
        pos += TTariffHolidayRecord::Size;
    }
    // pos now equals appOff, since the holidays fill exactly holidaySize bytes.
    for (const auto& app : t.Applications) {
        w.put(pos, app);
        pos += TApplicationRecord::Size;
    }

    // Writes one index and everything it points to. recordTag carries only the record type; its
    // value is not used.
    auto writeIndexed = [&](std::size_t indexOff, auto& weekdayLists, auto& weekendLists, auto recordTag) {
        using Rec = decltype(recordTag);
        std::size_t p = indexOff + indexSize;
        for (std::size_t z = 0; z < n; ++z) {
            ByteRecord<4> entry;
            // The entry must take p before writeDirectory moves it on to the next zone's
            // directory.
            bytes::setI32(entry.span(), 0, i32(p));
            w.put(indexOff + z * kIndexEntrySize, entry);
            p = writeDirectory<Rec>(w, p, countAt(weekdayLists, z), countAt(weekendLists, z),
                                    [&](bool weekend, std::size_t i) -> const Rec& {
                                        return (weekend ? weekendLists : weekdayLists)[z][i];
                                    });
        }
        return p;
    };
    writeIndexed(freeIndexOff, t.WeekdayFreeTimes, t.WeekendFreeTimes, TFreeTimeRecord{});
    writeIndexed(no10IndexOff, t.WeekdayNo10plus, t.WeekendNo10plus, TNo10plusRecord{});
    return w.take();
}

PhoneImageStatus ParsePhoneImage(std::span<const std::uint8_t> image, TPhoneTables& t, bool readApplications,
                                 const std::function<void(const std::string&, bool)>& warnNoBands) {
    using H = TPhoneFileHeader;
    TPhoneFileHeader hd;
    // A failed header check returns before t is touched. After that, each table is cleared just
    // before its own read.
    if (auto s = checkHeader(image, hd); s != PhoneImageStatus::Ok) return s;
    if (!hd.TextsValid()) return PhoneImageStatus::Corrupt;
    ImageReader r(image);
    auto corrupt = PhoneImageStatus::Corrupt;

    // Zones come first: the bands are found through them, and both indexes are checked against
    // their count.
    t.Zones.clear();
    if (!readTable(r, hd.TableOffset(H::oZoneTable), hd.TableSize(H::oZoneTable), t.Zones)) return corrupt;

    t.Holidays.clear();
    std::vector<TTariffHolidayRecord> days;
    if (!readTable(r, hd.TableOffset(H::oHolidayTable), hd.TableSize(H::oHolidayTable), days)) return corrupt;
    for (const auto& d : days) t.Holidays.push_back(d.Date());

    // Cleared even when applications are not wanted, so none from an earlier parse remain.
    t.Applications.clear();
    if (readApplications &&
        !readTable(r, hd.TableOffset(H::oApplicationTable), hd.TableSize(H::oApplicationTable), t.Applications))
        return corrupt;

    t.WeekdayBands.clear();
    t.WeekendBands.clear();
    // Unlike the free times, bands have no index; each zone record holds its own directory offset.
    // That directory must be readable, though either of its lists may be empty, which only leads
    // to a warning.
    for (const auto& zone : t.Zones) {
        TTableDirectory dir;
        if (!r.readOne(zone.BandDirOffset(), dir)) return corrupt;
        t.WeekdayBands.emplace_back();
        if (!readTable(r, dir.WeekdayOffset(), dir.WeekdaySize(), t.WeekdayBands.back())) return corrupt;
        if (t.WeekdayBands.back().empty() && warnNoBands) warnNoBands(zone.Name(), false);
        t.WeekendBands.emplace_back();
        if (!readTable(r, dir.WeekendOffset(), dir.WeekendSize(), t.WeekendBands.back())) return corrupt;
        if (t.WeekendBands.back().empty() && warnNoBands) warnNoBands(zone.Name(), true);
    }

    const std::size_t zones = t.Zones.size();
    if (!readIndexed(r, hd.TableOffset(H::oFreeTimeIndex), hd.TableSize(H::oFreeTimeIndex), zones,
                     t.WeekdayFreeTimes, t.WeekendFreeTimes))
        return corrupt;
    if (!readIndexed(r, hd.TableOffset(H::oNo10plusIndex), hd.TableSize(H::oNo10plusIndex), zones,
                     t.WeekdayNo10plus, t.WeekendNo10plus))
        return corrupt;
    return PhoneImageStatus::Ok;
}

// Reads only the header and the info block, so faults in the tables do not show here.
PhoneImageStatus ParsePhoneFileInfo(std::span<const std::uint8_t> image, TPhoneFileInfo& info) {
    using H = TPhoneFileHeader;
    using I = TPhoneInfoBlock;
    // Reset first, so a failed parse leaves no values from an earlier file.
    info = TPhoneFileInfo{};
    TPhoneFileHeader hd;
    if (auto s = checkHeader(image, hd); s != PhoneImageStatus::Ok) return s;
    if (!hd.TextsValid()) return PhoneImageStatus::Corrupt;
    info.CityWeekend24123112 = hd.data[H::oCityWeekend];
    info.Activate10plus = hd.data[H::oActivate10plus];
    info.StrVersion = hd.text(H::oStrVersion, H::wStrVersion);
    info.Version = hd.text(H::oVersion, H::wVersion);
    info.FileDate = hd.text(H::oFileDate, H::wFileDate);
    info.Title = hd.text(H::oTitle, H::wTitle);
    info.WWW = hd.text(H::oWWW, H::wWWW);
    const std::int32_t off = hd.TableOffset(H::oInfoBlock), size = hd.TableSize(H::oInfoBlock);
    // A header that names no info block is still Ok; the five fields below then keep their
    // defaults.
    if (off != 0 && size != 0) {
        ImageReader r(image);
        TPhoneInfoBlock ib;
        // On this failure the header texts and options are already in info, while the info block
        // fields are still at their defaults.
        if (!r.readOne(off, ib) || !ib.TextsValid()) return PhoneImageStatus::Corrupt;
        info.Hotline = bytes::getShortString(ib.span(), I::oHotline, I::wHotline);
        info.Comment = bytes::getShortString(ib.span(), I::oComment, I::wComment);
        info.EMail = bytes::getShortString(ib.span(), I::oEMail, I::wEMail);
        info.AccessCode = bytes::getShortString(ib.span(), I::oAccessCode, I::wAccessCode);
        info.Copyright = bytes::getShortString(ib.span(), I::oCopyright, I::wCopyright);
    }
    return PhoneImageStatus::Ok;
}

// Loads the holiday table alone, without walking zones or bands. On any failure the list is left
// empty, because texts are added only after the whole table has been read.
PhoneImageStatus ParsePhoneHolidays(std::span<const std::uint8_t> image, std::vector<std::string>& holidays) {
    using H = TPhoneFileHeader;
    holidays.clear();
    TPhoneFileHeader hd;
    if (auto s = checkHeader(image, hd); s != PhoneImageStatus::Ok) return s;
    ImageReader r(image);
    std::vector<TTariffHolidayRecord> days;
    if (!readTable(r, hd.TableOffset(H::oHolidayTable), hd.TableSize(H::oHolidayTable), days))
        return PhoneImageStatus::Corrupt;
    for (const auto& d : days) holidays.push_back(d.Date());
    return PhoneImageStatus::Ok;
}

bool IsPhoneFileName(std::string_view name) {
    return datafiles::isTariffFileName(name, "Phone.");
}

bool IsRatesFileName(std::string_view name) {
    return datafiles::isTariffFileName(name, "Rates.");
}

std::string TariffFileExtension(std::string_view name) {
    if (!IsPhoneFileName(name) && !IsRatesFileName(name)) return {};
    // Both prefixes have five letters before the dot, so "Phone.abc" gives ".abc".
    return std::string(name.substr(5));
}

// The stamp depends on the local time zone: the same file time packs differently after the zone
// changes.
std::int32_t DosStampFromTime(std::time_t t) {
    std::tm tm{};
    if (!::localtime_r(&t, &tm)) return 0;
    const int year = tm.tm_year + 1900;
    // The year field has 7 bits, 0 to 127, which is 1980 to 2107.
    if (year < 1980 || year > 2107) return 0;
    const std::uint32_t date = static_cast<std::uint32_t>(((year - 1980) << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday);
    // Seconds are halved to fit 5 bits, so times within the same two-second step give the same
    // stamp. 13:45:30 packs to 13 * 2048 + 45 * 32 + 15 = 28079.
    const std::uint32_t time = static_cast<std::uint32_t>((tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2));
    // From 2044 on the year field reaches 64 and sets the top bit, so the stamp becomes negative.
    // Compare stamps for equality, not for order.
    return static_cast<std::int32_t>((date << 16) | time);
}

// An empty result means that stat failed; a file whose time lies outside the DOS range gives 0
// instead.
std::optional<std::int32_t> DosFileStamp(const std::filesystem::path& file) {
    struct stat st{};
    if (::stat(file.c_str(), &st) != 0) return std::nullopt;
    return DosStampFromTime(st.st_mtime);
}

} // namespace kalmora
