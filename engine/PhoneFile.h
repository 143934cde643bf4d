#pragma once
// The compiled tariff file "Phone.<ext>", format 1060: header, info block, zone table, band
// directories and bands, holiday table, application table, free-time and no-10plus indexes
// with their per-zone directories. All integers little-endian; offsets are absolute.
//
// BuildPhoneImage lays out and writes a whole file in memory; ParsePhoneImage turns one back
// into the tables of a structure, checking every offset, size and count against the file
// before it reads. Neither touches the disk; TRateReaderClass does.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "engine/TariffRecords.h"

namespace kalmora {

inline constexpr std::int32_t kPhoneFileFormat = 1060;

// Header, 566 bytes at offset 0.
struct TPhoneFileHeader : ByteRecord<566> {
    enum : std::size_t {
        oFormat = 0, oHeaderSize = 4, oTitle = 8, wTitle = 151, oStrVersion = 159, wStrVersion = 51,
        oVersion = 210, wVersion = 7, oFileDate = 217, wFileDate = 12, oWWW = 229, wWWW = 151,
        oSourceName = 380, wSourceName = 51, oSourceSize = 431, oTotalSize = 435, oSourceStamp = 439,
        oCityWeekend = 443, oActivate10plus = 444, oZoneTable = 446, oHolidayTable = 454,
        oApplicationTable = 462, oFreeTimeIndex = 470, oNo10plusIndex = 478, oInfoBlock = 486
    };
    std::int32_t i32(std::size_t off) const { return bytes::getI32(span(), off); }
    void setI32(std::size_t off, std::int32_t v) { bytes::setI32(span(), off, v); }
    std::string text(std::size_t off, std::size_t width) const { return bytes::getShortString(span(), off, width); }
    void setText(std::size_t off, std::size_t width, std::string_view v) { bytes::setShortString(span(), off, width, v); }

    std::int32_t Format() const { return i32(oFormat); }
    std::int32_t SourceSize() const { return i32(oSourceSize); }
    std::int32_t TotalSize() const { return i32(oTotalSize); }
    std::int32_t SourceStamp() const { return i32(oSourceStamp); }
    // A table's offset and size: the offset word and the size word that follows it.
    std::int32_t TableOffset(std::size_t o) const { return i32(o); }
    std::int32_t TableSize(std::size_t o) const { return i32(o + 4); }
    bool TextsValid() const;
};

// Info block, 680 bytes at offset 566.
struct TPhoneInfoBlock : ByteRecord<680> {
    enum : std::size_t {
        oHotline = 0, wHotline = 129, oEMail = 129, wEMail = 129, oComment = 258, wComment = 256,
        oAccessCode = 514, wAccessCode = 29, oCopyright = 543, wCopyright = 129
    };
    bool TextsValid() const;
};

// Directory of one zone's bands, free times or no-10plus times, 24 bytes.
struct TTableDirectory : ByteRecord<24> {
    enum : std::size_t { oWeekdayOffset = 0, oWeekdaySize = 4, oWeekendOffset = 8, oWeekendSize = 12 };
    std::int32_t WeekdayOffset() const { return bytes::getI32(span(), oWeekdayOffset); }
    std::int32_t WeekdaySize() const { return bytes::getI32(span(), oWeekdaySize); }
    std::int32_t WeekendOffset() const { return bytes::getI32(span(), oWeekendOffset); }
    std::int32_t WeekendSize() const { return bytes::getI32(span(), oWeekendSize); }
};

inline constexpr std::size_t kIndexEntrySize = 48;

// What the compiler knows of the source beside its tables.
struct TPhoneSourceStamp {
    std::string SourceName;       // as given to the compiler
    std::int32_t SourceSize = -1; // low 32 bits of the size; -1 when the source cannot be found
    std::int32_t SourceStamp = 0; // packed DOS date and time of the source's modification
};

// Lays out and writes a whole compiled file. The per-zone lists of `t` must hold one list per
// zone (missing lists count as empty). Zone records are written with their band-directory
// offset set; bands as they are (their connection prices already set by the compiler).
std::string BuildPhoneImage(const TPhoneFileInfo& info, const TPhoneSourceStamp& source, const TPhoneTables& t);

enum class PhoneImageStatus {
    Ok,
    ShortHeader,   // fewer than 566 bytes
    WrongSize,     // the stored total size is not the real size
    Corrupt        // an offset, size, count or text of the file does not fit
};

// Reads the tables of a compiled file. `warnNoBands(zoneName, weekend)` is called for a zone
// without weekday (weekend = false) or Saturday/Sunday/holiday bands. On Corrupt the tables
// hold what was read before the fault. Every per-zone list gets exactly one list per zone.
PhoneImageStatus ParsePhoneImage(std::span<const std::uint8_t> image, TPhoneTables& t, bool readApplications,
                                 const std::function<void(const std::string&, bool)>& warnNoBands = {});
// The header texts and options, and the info block when the header names it.
PhoneImageStatus ParsePhoneFileInfo(std::span<const std::uint8_t> image, TPhoneFileInfo& info);
// The holiday texts, in file order.
PhoneImageStatus ParsePhoneHolidays(std::span<const std::uint8_t> image, std::vector<std::string>& holidays);

// Names of tariff files: "Phone.<ext>" / "Rates.<ext>" (either case) whose extension holds
// only letters and digits. Nothing else is compiled, loaded or written, so a stored name can
// never reach outside its folder.
bool IsPhoneFileName(std::string_view name);
bool IsRatesFileName(std::string_view name);
// The extension with its dot (".xyz"), empty when the name is neither kind.
std::string TariffFileExtension(std::string_view name);

// The packed DOS date and time of a file's modification (local time); nullopt when the file
// cannot be read. Times before 1980 give 0.
std::optional<std::int32_t> DosFileStamp(const std::filesystem::path& file);
std::int32_t DosStampFromTime(std::time_t t);

} // namespace kalmora
