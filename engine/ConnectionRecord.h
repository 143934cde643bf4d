#pragma once
// One stored connection: the 637-byte record of a period file ("C<pp><yyyy>.dat").
// A period file is a plain sequence of these records without a header; a record's index
// is its position in the file counted from 0.
//
// The record stays a byte buffer; ConnView / ConstConnView give typed access at the
// fixed offsets, ConnectionValues is the decoded form used to build a new record.
// Text fields are Windows-1252, zero-terminated in zero-filled fields; a writer stores
// at most width - 1 characters.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "platform/ByteRecord.h"
#include "platform/Cp1252.h"
#include "settings/TelTypes.h"

namespace kalmora {

inline constexpr std::size_t ConnectionRecordSize = kConnectionRecordSize; // TConnectionRecord: settings/TelTypes.h
// The same size as a file offset.
inline constexpr std::int64_t ConnectionRecordBytes = static_cast<std::int64_t>(ConnectionRecordSize);

inline constexpr std::int32_t ConnectionMarker = 512;
inline constexpr const char* TombstoneDate = "99999999";

// Flags byte (offset 348).
enum ConnectionFlag : std::uint8_t {
    cfHoliday = 0x01,          // holiday tariff
    cfCityWeekend = 0x02,      // CityWeekend
    cfCityPlus = 0x04,         // CityPlus tariff used
    cfCityPlusSplit = 0x08,    // CityPlus units split over the end of the billing period
    cfConnectPrice = 0x10,     // the band has a connect price
    cfProviderCharged = 0x20,  // provider charged
    cfSofortrabatt = 0x40,     // instant discount
    cfIsdnBundling = 0x80,     // ISDN channel bundling
};

namespace connrec {
// Offsets and widths of the fields.
inline constexpr std::size_t Marker = 0;
inline constexpr std::size_t UserName = 4, UserNameWidth = 129;
inline constexpr std::size_t Serial = 133;
inline constexpr std::size_t Date = 137, DateWidth = 9;
inline constexpr std::size_t Start = 146;
inline constexpr std::size_t End = 150;
inline constexpr std::size_t Medium = 154, MediumWidth = 26;
inline constexpr std::size_t Units = 180;
inline constexpr std::size_t ZoneName = 184, ZoneNameWidth = 101;
inline constexpr std::size_t BandLabel = 285, BandLabelWidth = 51;
inline constexpr std::size_t Utilisation = 336;
inline constexpr std::size_t Charge = 340;
inline constexpr std::size_t Flags = 348;
inline constexpr std::size_t CityPlusUnits = 349;
inline constexpr std::size_t CityPlusUnitsNext = 353;
inline constexpr std::size_t ProviderCharge = 357;
inline constexpr std::size_t ProviderUnits = 365;
inline constexpr std::size_t ProviderIndex = 369;
inline constexpr std::size_t FreeSecondsThis = 373;
inline constexpr std::size_t FreeSecondsNext = 377;
inline constexpr std::size_t CityWeekendUnits = 381;
inline constexpr std::size_t Reserved = 385, ReservedWidth = 12;
inline constexpr std::size_t ProviderName = 397, ProviderNameWidth = 144;
inline constexpr std::size_t LeadTime = 541;
inline constexpr std::size_t Sofortrabatt = 545;
inline constexpr std::size_t TariffName = 549, TariffNameWidth = 40;
inline constexpr std::size_t Target = 589, TargetWidth = 47;
inline constexpr std::size_t CategoryId = 636;
static_assert(CategoryId + 1 == ConnectionRecordSize);
} // namespace connrec

// Typed access to a connection record held elsewhere (a TConnectionRecord, a cache
// holder, a read buffer). Byte is std::uint8_t (read and write) or const std::uint8_t.
// A date text "ddmmyyyy" that names a real calendar day.
bool IsPlausibleEntryDate(std::string_view date);

template <class Byte>
class BasicConnView {
    static constexpr bool Writable = !std::is_const_v<Byte>;
    std::span<Byte> b_;
    // A zero-terminated field's bytes, at most width - 1 of them.
    std::string_view FieldBytes(std::size_t off, std::size_t width) const {
        const char* p = reinterpret_cast<const char*>(b_.data() + off);
        std::size_t n = 0;
        while (n < width - 1 && p[n] != 0) ++n;
        return {p, n};
    }

public:
    explicit BasicConnView(std::span<Byte> b) : b_(b) {
        if (b.size() != ConnectionRecordSize) throw RecordError("connection record of wrong size");
    }

    std::int32_t Marker() const { return bytes::getI32(b_, connrec::Marker); }
    std::string UserName() const { return bytes::getZText(b_, connrec::UserName, connrec::UserNameWidth); }
    std::int32_t Serial() const { return bytes::getI32(b_, connrec::Serial); }
    std::string Date() const { return bytes::getZText(b_, connrec::Date, connrec::DateWidth); }
    std::int32_t Start() const { return bytes::getI32(b_, connrec::Start); }
    std::int32_t End() const { return bytes::getI32(b_, connrec::End); }
    std::string Medium() const { return bytes::getZText(b_, connrec::Medium, connrec::MediumWidth); }
    std::int32_t Units() const { return bytes::getI32(b_, connrec::Units); }
    std::string ZoneName() const { return bytes::getZText(b_, connrec::ZoneName, connrec::ZoneNameWidth); }
    std::string BandLabel() const { return bytes::getZText(b_, connrec::BandLabel, connrec::BandLabelWidth); }
    std::int32_t Utilisation() const { return bytes::getI32(b_, connrec::Utilisation); }
    double Charge() const { return bytes::getDouble(b_, connrec::Charge); }
    std::uint8_t Flags() const { return bytes::getU8(b_, connrec::Flags); }
    std::int32_t CityPlusUnits() const { return bytes::getI32(b_, connrec::CityPlusUnits); }
    std::int32_t CityPlusUnitsNext() const { return bytes::getI32(b_, connrec::CityPlusUnitsNext); }
    double ProviderCharge() const { return bytes::getDouble(b_, connrec::ProviderCharge); }
    std::int32_t ProviderUnits() const { return bytes::getI32(b_, connrec::ProviderUnits); }
    std::int32_t ProviderIndex() const { return bytes::getI32(b_, connrec::ProviderIndex); }
    std::int32_t FreeSecondsThis() const { return bytes::getI32(b_, connrec::FreeSecondsThis); }
    std::int32_t FreeSecondsNext() const { return bytes::getI32(b_, connrec::FreeSecondsNext); }
    std::int32_t CityWeekendUnits() const { return bytes::getI32(b_, connrec::CityWeekendUnits); }
    std::string ProviderName() const {
        return bytes::getZText(b_, connrec::ProviderName, connrec::ProviderNameWidth);
    }
    std::int32_t LeadTime() const { return bytes::getI32(b_, connrec::LeadTime); }
    std::int32_t Sofortrabatt() const { return bytes::getI32(b_, connrec::Sofortrabatt); }
    std::string TariffName() const { return bytes::getZText(b_, connrec::TariffName, connrec::TariffNameWidth); }
    std::string Target() const { return bytes::getZText(b_, connrec::Target, connrec::TargetWidth); }
    std::uint8_t CategoryId() const { return bytes::getU8(b_, connrec::CategoryId); }

    bool HasFlag(ConnectionFlag f) const { return (Flags() & f) != 0; }
    // The user name compared byte for byte (case matters), as the period files do.
    bool BelongsTo(std::string_view userName) const;
    // The same with the name already in Windows-1252 (a loop over many records converts it once).
    bool BelongsToBytes(std::string_view nameBytes) const {
        return FieldBytes(connrec::UserName, connrec::UserNameWidth) == nameBytes;
    }
    // The bytes of the date field up to its zero, unconverted (a date is digits only).
    std::string_view DateBytes() const { return FieldBytes(connrec::Date, connrec::DateWidth); }
    // A live entry: its date is not "99999999" and its serial not -1.
    bool IsLive() const { return Serial() != -1 && DateBytes() != TombstoneDate; }
    // The one validity check of every reader of stored entries: a live entry that the program
    // can use has a real calendar date and finite charges. Any other is damage: it is kept in
    // the file as it is but never reaches the entry cache, sums or the year summary.
    bool IsReadable() const {
        return IsPlausibleEntryDate(DateBytes()) && std::isfinite(Charge()) && std::isfinite(ProviderCharge());
    }
    // Duration in seconds; a connection over midnight has an end below its start. Computed in
    // 64 bits: the two seconds come from a file and may be anything.
    std::int64_t Duration() const {
        std::int64_t d = static_cast<std::int64_t>(End()) - Start();
        return d < 0 ? d + 86400 : d;
    }

    void SetMarker(std::int32_t v) requires Writable { bytes::setI32(b_, connrec::Marker, v); }
    void SetUserName(std::string_view v) requires Writable {
        bytes::setZText(b_, connrec::UserName, connrec::UserNameWidth, v);
    }
    void SetSerial(std::int32_t v) requires Writable { bytes::setI32(b_, connrec::Serial, v); }
    void SetDate(std::string_view v) requires Writable { bytes::setZText(b_, connrec::Date, connrec::DateWidth, v); }
    void SetStart(std::int32_t v) requires Writable { bytes::setI32(b_, connrec::Start, v); }
    void SetEnd(std::int32_t v) requires Writable { bytes::setI32(b_, connrec::End, v); }
    void SetMedium(std::string_view v) requires Writable {
        bytes::setZText(b_, connrec::Medium, connrec::MediumWidth, v);
    }
    void SetUnits(std::int32_t v) requires Writable { bytes::setI32(b_, connrec::Units, v); }
    void SetZoneName(std::string_view v) requires Writable {
        bytes::setZText(b_, connrec::ZoneName, connrec::ZoneNameWidth, v);
    }
    void SetBandLabel(std::string_view v) requires Writable {
        bytes::setZText(b_, connrec::BandLabel, connrec::BandLabelWidth, v);
    }
    void SetUtilisation(std::int32_t v) requires Writable { bytes::setI32(b_, connrec::Utilisation, v); }
    void SetCharge(double v) requires Writable { bytes::setDouble(b_, connrec::Charge, v); }
    void SetFlags(std::uint8_t v) requires Writable { bytes::setU8(b_, connrec::Flags, v); }
    void SetCityPlusUnits(std::int32_t v) requires Writable { bytes::setI32(b_, connrec::CityPlusUnits, v); }
    void SetCityPlusUnitsNext(std::int32_t v) requires Writable {
        bytes::setI32(b_, connrec::CityPlusUnitsNext, v);
    }
    void SetProviderCharge(double v) requires Writable { bytes::setDouble(b_, connrec::ProviderCharge, v); }
    void SetProviderUnits(std::int32_t v) requires Writable { bytes::setI32(b_, connrec::ProviderUnits, v); }
    void SetProviderIndex(std::int32_t v) requires Writable { bytes::setI32(b_, connrec::ProviderIndex, v); }
    void SetFreeSecondsThis(std::int32_t v) requires Writable { bytes::setI32(b_, connrec::FreeSecondsThis, v); }
    void SetFreeSecondsNext(std::int32_t v) requires Writable { bytes::setI32(b_, connrec::FreeSecondsNext, v); }
    void SetCityWeekendUnits(std::int32_t v) requires Writable {
        bytes::setI32(b_, connrec::CityWeekendUnits, v);
    }
    void ClearReserved() requires Writable {
        for (std::size_t i = 0; i < connrec::ReservedWidth; ++i) b_[connrec::Reserved + i] = 0;
    }
    void SetProviderName(std::string_view v) requires Writable {
        bytes::setZText(b_, connrec::ProviderName, connrec::ProviderNameWidth, v);
    }
    void SetLeadTime(std::int32_t v) requires Writable { bytes::setI32(b_, connrec::LeadTime, v); }
    void SetSofortrabatt(std::int32_t v) requires Writable { bytes::setI32(b_, connrec::Sofortrabatt, v); }
    void SetTariffName(std::string_view v) requires Writable {
        bytes::setZText(b_, connrec::TariffName, connrec::TariffNameWidth, v);
    }
    void SetTarget(std::string_view v) requires Writable {
        bytes::setZText(b_, connrec::Target, connrec::TargetWidth, v);
    }
    void SetCategoryId(std::uint8_t v) requires Writable { bytes::setU8(b_, connrec::CategoryId, v); }
    // Turns the entry into a tombstone: date "99999999", serial -1.
    void MakeTombstone() requires Writable {
        SetDate(TombstoneDate);
        SetSerial(-1);
    }
};

using ConnView = BasicConnView<std::uint8_t>;
using ConstConnView = BasicConnView<const std::uint8_t>;

inline ConnView Conn(TConnectionRecord& r) { return ConnView(std::span<std::uint8_t>(r)); }
inline ConstConnView Conn(const TConnectionRecord& r) { return ConstConnView(std::span<const std::uint8_t>(r)); }
void Conn(const TConnectionRecord&&) = delete; // a view never outlives its record

// The moment a stored connection was metered from: its stored start, unless a negative lead time
// moved that later by its amount (the record keeps the lead time); then that much earlier, into
// the day before where the move crossed midnight. The date "ddmmyyyy" and the second of that day.
std::pair<std::string, std::int32_t> MeteredStart(ConstConnView c);

// The values of one entry as the writers receive them (the arguments of AddEntry).
// `unspentPercent` is the unspent share of the last unit; the record stores the
// utilisation 100 - clamp(unspent, 0, 100). `categoryId` outside 0..255 is stored as 0.
struct ConnectionValues {
    std::string userName;
    std::string date; // "ddmmyyyy", the locale's separators allowed (they are removed)
    std::int32_t start = 0, end = 0;
    std::string medium;
    std::int32_t units = 0;
    std::int32_t cityWeekendUnits = 0;
    std::string zoneName;
    std::string bandLabel;
    double charge = 0;
    std::int32_t cityPlusUnits = 0;
    std::int32_t cityPlusUnitsNext = 0;
    std::int32_t unspentPercent = 0;
    std::uint8_t flags = 0;
    double providerCharge = 0;
    std::int32_t providerUnits = 0;
    std::int32_t providerIndex = -1;
    std::int32_t freeSecondsThis = 0;
    std::int32_t freeSecondsNext = -1;
    std::string providerName;
    std::int32_t leadTime = 0;
    std::int32_t sofortrabatt = 0;
    std::string tariffName;
    std::string target;
    std::int32_t categoryId = 0;
};

// Removes the date separators ('.', '/', '-') from a date text.
std::string StripDateSeparators(std::string_view date);
// Builds a fresh record: marker 512, serial 0, every text cut to its field, reserved bytes zero.
TConnectionRecord BuildConnectionRecord(const ConnectionValues& v);
// Utilisation of the last unit from its unspent share in percent.
std::int32_t UtilisationOfUnspent(std::int32_t unspentPercent);
// The order of an entry in a sorted period file as one number: its date "ddmmyyyy" as
// yyyymmdd times 2^32 plus its start second; 0 when the date is not a real day or the start is
// not a second of a day or of the next three (the texts then order otherwise).
std::uint64_t EntryDateStartKey(std::string_view date, std::int32_t start);

template <class Byte>
bool BasicConnView<Byte>::BelongsTo(std::string_view userName) const {
    return bytes::getZBytes(b_, connrec::UserName, connrec::UserNameWidth) == cp1252::fromUtf8(userName);
}

} // namespace kalmora
