#pragma once
// The records of a compiled tariff file ("Phone.<ext>") as they are held in memory after
// loading: byte buffers with typed accessors at the file's offsets, so that every record
// keeps its exact on-disk layout. Texts are short strings (one length byte, Windows-1252);
// the getters return UTF-8, the setters cut to the field width.
//
// TPhoneProviderInfo is one loaded tariff structure: its nine table lists, its file info
// and its compiled file name in upper case.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ByteRecord.h"

namespace kalmora {

// Codes in the validity texts of a band.
inline constexpr const char* kHolidayBandCode = "9999";
inline constexpr const char* kCityWeekendBandCode = "8888";
inline constexpr const char* kCityPlusBandCode = "7777";

// The day mask of a days text such as "234567": bit d for every digit d from 1 to 8 (1 = Sunday ..
// 7 = Saturday, 8 = holiday); other characters are passed over.
inline std::uint16_t DayMaskOfDigits(std::string_view digits) {
    std::uint16_t mask = 0;
    for (char c : digits)
        if (c >= '1' && c <= '8') mask = static_cast<std::uint16_t>(mask | (1u << (c - '0')));
    return mask;
}

namespace tariffrec {
// True when the short string at `off` (field width `width`) has a valid length byte.
inline bool shortStringFits(std::span<const std::uint8_t> b, std::size_t off, std::size_t width) {
    return off < b.size() && width > 0 && off + width <= b.size() && b[off] <= width - 1;
}
} // namespace tariffrec

// One time band, 219 bytes.
struct TTariffBandRecord : ByteRecord<219> {
    enum : std::size_t {
        oDayMask = 0, oUnitPrice = 2, oStep = 10, oThreshold = 18, oFromSecond = 26, oToSecond = 30,
        oUnitLength = 34, oStartUnits = 42, oLabel = 46, wLabel = 51, oValidFrom = 97, wValid = 5,
        oValidTo = 102, oConnectPrice = 107, oConnectPrice2 = 115
    };
    // Bit d (1..8) set: the band applies on day d (1 = Sunday .. 7 = Saturday, 8 = holiday).
    std::uint16_t DayMask() const { return bytes::getU16(span(), oDayMask); }
    void SetDayMask(std::uint16_t v) { bytes::setU16(span(), oDayMask, v); }
    bool HasDay(int d) const { return d >= 0 && d < 16 && (DayMask() >> d) & 1u; }
    double UnitPrice() const { return bytes::getDouble(span(), oUnitPrice); }
    void SetUnitPrice(double v) { bytes::setDouble(span(), oUnitPrice, v); }
    // Step in seconds of time-based billing, 0 when none.
    double Step() const { return bytes::getDouble(span(), oStep); }
    void SetStep(double v) { bytes::setDouble(span(), oStep, v); }
    // Connection length in seconds from which time-based billing applies.
    double Threshold() const { return bytes::getDouble(span(), oThreshold); }
    void SetThreshold(double v) { bytes::setDouble(span(), oThreshold, v); }
    std::int32_t FromSecond() const { return bytes::getI32(span(), oFromSecond); }
    void SetFromSecond(std::int32_t v) { bytes::setI32(span(), oFromSecond, v); }
    // The last second of the band's "to" minute.
    std::int32_t ToSecond() const { return bytes::getI32(span(), oToSecond); }
    void SetToSecond(std::int32_t v) { bytes::setI32(span(), oToSecond, v); }
    double UnitLength() const { return bytes::getDouble(span(), oUnitLength); }
    void SetUnitLength(double v) { bytes::setDouble(span(), oUnitLength, v); }
    std::int32_t StartUnits() const { return bytes::getI32(span(), oStartUnits); }
    void SetStartUnits(std::int32_t v) { bytes::setI32(span(), oStartUnits, v); }
    std::string Label() const { return bytes::getShortString(span(), oLabel, wLabel); }
    void SetLabel(std::string_view v) { bytes::setShortString(span(), oLabel, wLabel, v); }
    // "mmdd", or one of the codes "9999", "8888", "7777".
    std::string ValidFrom() const { return bytes::getShortString(span(), oValidFrom, wValid); }
    void SetValidFrom(std::string_view v) { bytes::setShortString(span(), oValidFrom, wValid, v); }
    std::string ValidTo() const { return bytes::getShortString(span(), oValidTo, wValid); }
    void SetValidTo(std::string_view v) { bytes::setShortString(span(), oValidTo, wValid, v); }
    // The zone's two connection prices, repeated in every band of the zone.
    double ConnectPrice() const { return bytes::getDouble(span(), oConnectPrice); }
    void SetConnectPrice(double v) { bytes::setDouble(span(), oConnectPrice, v); }
    double ConnectPrice2() const { return bytes::getDouble(span(), oConnectPrice2); }
    void SetConnectPrice2(double v) { bytes::setDouble(span(), oConnectPrice2, v); }

    // An empty band ends a walk over a band list: unit length 0, first and last second 0, no label.
    bool IsEmpty() const {
        return UnitLength() == 0 && FromSecond() == 0 && ToSecond() == 0 && data[oLabel] == 0;
    }
    // Every text field has a length byte that fits its field.
    bool TextsValid() const {
        return tariffrec::shortStringFits(span(), oLabel, wLabel) &&
               tariffrec::shortStringFits(span(), oValidFrom, wValid) &&
               tariffrec::shortStringFits(span(), oValidTo, wValid);
    }
};

// One tariff zone, 569 bytes.
struct TTariffZoneRecord : ByteRecord<569> {
    enum : std::size_t {
        oName = 0, wName = 101, oTakes10plus = 101, oRelations = 102, oBandDirOffset = 106, oRoundTo = 110,
        oPhoneNr = 114, wPhoneNr = 256, oUserName = 370, wUserName = 65, oPassword = 435, wPassword = 65,
        oRegistration = 500, oNichtBundesweit = 501
    };
    // The zone name as shown to the user; may carry an "&" as menu accelerator.
    std::string Name() const { return bytes::getShortString(span(), oName, wName); }
    void SetName(std::string_view v) { bytes::setShortString(span(), oName, wName, v); }
    // The zone takes part in the 10plus discount.
    bool Takes10plus() const { return data[oTakes10plus] != 0; }
    void SetTakes10plus(bool v) { data[oTakes10plus] = v ? 1 : 0; }
    // Bit n set for each number n (0..15) of the zone's relation list.
    std::uint16_t Relations() const { return bytes::getU16(span(), oRelations); }
    void SetRelations(std::uint16_t v) { bytes::setU16(span(), oRelations, v); }
    std::int32_t BandDirOffset() const { return bytes::getI32(span(), oBandDirOffset); }
    void SetBandDirOffset(std::int32_t v) { bytes::setI32(span(), oBandDirOffset, v); }
    // Any value other than 0 switches rounding up to whole cents on.
    std::int32_t RoundTo() const { return bytes::getI32(span(), oRoundTo); }
    void SetRoundTo(std::int32_t v) { bytes::setI32(span(), oRoundTo, v); }
    // Access data of a by-call zone.
    std::string PhoneNr() const { return bytes::getShortString(span(), oPhoneNr, wPhoneNr); }
    void SetPhoneNr(std::string_view v) { bytes::setShortString(span(), oPhoneNr, wPhoneNr, v); }
    std::string UserName() const { return bytes::getShortString(span(), oUserName, wUserName); }
    void SetUserName(std::string_view v) { bytes::setShortString(span(), oUserName, wUserName, v); }
    std::string Password() const { return bytes::getShortString(span(), oPassword, wPassword); }
    void SetPassword(std::string_view v) { bytes::setShortString(span(), oPassword, wPassword, v); }
    std::uint8_t Registration() const { return data[oRegistration]; }
    void SetRegistration(std::uint8_t v) { data[oRegistration] = v; }
    std::uint8_t NichtBundesweit() const { return data[oNichtBundesweit]; }
    void SetNichtBundesweit(std::uint8_t v) { data[oNichtBundesweit] = v; }

    bool TextsValid() const {
        return tariffrec::shortStringFits(span(), oName, wName) &&
               tariffrec::shortStringFits(span(), oPhoneNr, wPhoneNr) &&
               tariffrec::shortStringFits(span(), oUserName, wUserName) &&
               tariffrec::shortStringFits(span(), oPassword, wPassword);
    }
};

// One holiday date, 19 bytes: "MMDD" or "YYYYMMDD" in an 11-byte text field.
struct TTariffHolidayRecord : ByteRecord<19> {
    enum : std::size_t { oDate = 0, wDate = 11 };
    std::string Date() const { return bytes::getShortString(span(), oDate, wDate); }
    void SetDate(std::string_view v) { bytes::setShortString(span(), oDate, wDate, v); }
    bool TextsValid() const { return tariffrec::shortStringFits(span(), oDate, wDate); }
};

// One application entry, 122 bytes: a program name in upper case and the text to show for it.
struct TApplicationRecord : ByteRecord<122> {
    enum : std::size_t { oProgram = 0, wProgram = 21, oText = 21, wText = 101 };
    std::string Program() const { return bytes::getShortString(span(), oProgram, wProgram); }
    void SetProgram(std::string_view v) { bytes::setShortString(span(), oProgram, wProgram, v); }
    std::string Text() const { return bytes::getShortString(span(), oText, wText); }
    void SetText(std::string_view v) { bytes::setShortString(span(), oText, wText, v); }
    bool TextsValid() const {
        return tariffrec::shortStringFits(span(), oProgram, wProgram) &&
               tariffrec::shortStringFits(span(), oText, wText);
    }
};

// One free-time range, 208 bytes.
struct TFreeTimeRecord : ByteRecord<208> {
    enum : std::size_t { oFromSecond = 0, oToSecond = 4, oValue = 8 };
    std::int32_t FromSecond() const { return bytes::getI32(span(), oFromSecond); }
    void SetFromSecond(std::int32_t v) { bytes::setI32(span(), oFromSecond, v); }
    std::int32_t ToSecond() const { return bytes::getI32(span(), oToSecond); }
    void SetToSecond(std::int32_t v) { bytes::setI32(span(), oToSecond, v); }
    double Value() const { return bytes::getDouble(span(), oValue); }
    void SetValue(double v) { bytes::setDouble(span(), oValue, v); }
    bool TextsValid() const { return true; }
};

// One range without the 10plus discount, 200 bytes.
struct TNo10plusRecord : ByteRecord<200> {
    enum : std::size_t { oFromSecond = 0, oToSecond = 4 };
    std::int32_t FromSecond() const { return bytes::getI32(span(), oFromSecond); }
    void SetFromSecond(std::int32_t v) { bytes::setI32(span(), oFromSecond, v); }
    std::int32_t ToSecond() const { return bytes::getI32(span(), oToSecond); }
    void SetToSecond(std::int32_t v) { bytes::setI32(span(), oToSecond, v); }
    bool TextsValid() const { return true; }
};

using TBandList = std::vector<TTariffBandRecord>;
using TFreeTimeList = std::vector<TFreeTimeRecord>;
using TNo10plusList = std::vector<TNo10plusRecord>;

// The nine table lists of one tariff structure; the per-zone lists hold one list per zone,
// in zone order.
struct TPhoneTables {
    std::vector<TTariffZoneRecord> Zones;
    std::vector<TBandList> WeekdayBands;
    std::vector<TBandList> WeekendBands;          // Saturday/Sunday/holiday
    std::vector<std::string> Holidays;            // "MMDD" or "YYYYMMDD"
    std::vector<TApplicationRecord> Applications;
    std::vector<TFreeTimeList> WeekdayFreeTimes;
    std::vector<TFreeTimeList> WeekendFreeTimes;
    std::vector<TNo10plusList> WeekdayNo10plus;
    std::vector<TNo10plusList> WeekendNo10plus;

    void clear() {
        Zones.clear();
        WeekdayBands.clear();
        WeekendBands.clear();
        Holidays.clear();
        Applications.clear();
        WeekdayFreeTimes.clear();
        WeekendFreeTimes.clear();
        WeekdayNo10plus.clear();
        WeekendNo10plus.clear();
    }
};

// The header texts and options of a compiled tariff file.
struct TPhoneFileInfo {
    std::uint8_t CityWeekend24123112 = 0; // 24 and 31 December count as CityWeekend days
    std::uint8_t Activate10plus = 0;      // loading the structure switches the 10plus discount on
    std::string StrVersion;               // version text
    std::string Version;                  // version number
    std::string FileDate;
    std::string Title;                    // FILENAME of the source
    std::string WWW;
    std::string Hotline;
    std::string Comment;
    std::string EMail;
    std::string AccessCode;
    std::string Copyright;
};

// One loaded tariff structure, owned by the tariff manager.
struct TPhoneProviderInfo {
    std::int32_t Reserved = 0;
    std::string ReservedText;
    TPhoneTables Tables;
    TPhoneFileInfo FileInfo;
    std::string FileName; // compiled file name in upper case, "PHONE.<EXT>"
};

} // namespace kalmora
