#pragma once
// "ConnDef.dat": the users' defaults for connection targets, a sequence of 1323-byte
// TConnectionDefault records without header, and the older layout of 1174-byte records that
// ConvertConnDefFile turns into the current one.
//
// A record names a connection (a dial-up entry, a called number or the catch-all entry
// "Standardeinstellungen") and a user (empty: any user), and holds the tariff file and zone,
// the tariff option bits, copies of the discount settings, the provider, an own lead time,
// whether to record the connection at all and a fixed category.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

#include "platform/ByteRecord.h"

namespace kalmora {

struct TUserProviderEntry;
struct TProviderForOneUser2x;

inline constexpr std::size_t ConnDefRecordSize = 1323;
inline constexpr std::size_t OldConnDefRecordSize = 1174;
inline constexpr const char* ConnDefFileName = "ConnDef.dat";
inline constexpr const char* ConnDefCatchAllName = "Standardeinstellungen";
// The own lead time of a record that has none (the setting "CT" applies).
inline constexpr std::int32_t kNoOwnLeadTime = -2147483647; // 0x80000001

using TConnectionDefault = std::array<std::uint8_t, ConnDefRecordSize>;
using TOldConnectionDefault = std::array<std::uint8_t, OldConnDefRecordSize>;

namespace conndef {
inline constexpr std::size_t Name = 0, NameWidth = 160;
inline constexpr std::size_t LeadTime = 160;
inline constexpr std::size_t TariffFile = 164, TariffFileWidth = 151;
inline constexpr std::size_t Zone = 315, ZoneWidth = 101;
inline constexpr std::size_t Options = 416;
inline constexpr std::size_t Rabatt = 417;    // f64 RABATT of RABATTE
inline constexpr std::size_t Minutes = 425;   // f64 MINUTES
inline constexpr std::size_t Active = 433;    // 10plus discount on
inline constexpr std::size_t SRActive = 434;  // instant discount on
inline constexpr std::size_t WDRabatt = 435, WERabatt = 443, FDRabatt = 451; // f64
inline constexpr std::size_t SettingsBlock = 417, SettingsBlockWidth = 42;   // 417..458
inline constexpr std::size_t User = 459, UserWidth = 129;
inline constexpr std::size_t NeverRecord = 588;
inline constexpr std::size_t ProviderIndex = 589;
inline constexpr std::size_t ProviderName = 593, ProviderNameWidth = 144;
inline constexpr std::size_t Category = 737;
inline constexpr std::size_t Reserved = 738, ReservedWidth = 585;
static_assert(Reserved + ReservedWidth == ConnDefRecordSize);
// Add and change clear bytes 738 to 1020 of the record they are given.
inline constexpr std::size_t ClearedFrom = 738, ClearedTo = 1020;

// Option bits.
inline constexpr std::uint8_t OptIgnore = 0x01;
inline constexpr std::uint8_t OptHoliday = 0x02;
inline constexpr std::uint8_t OptCityPlus = 0x04;
inline constexpr std::uint8_t OptCityWeekend = 0x08;
inline constexpr std::uint8_t Opt10plus = 0x10;
inline constexpr std::uint8_t OptSofortrabatt = 0x20;
inline constexpr std::uint8_t OptProvider = 0x40;
inline constexpr std::uint8_t OptBundling = 0x80;
} // namespace conndef

// The older layout: name, tariff file, zone, option bits, the 42 setting bytes, the user and
// the never-record flag; bytes 585 to 1173 are not carried over.
namespace oldconndef {
inline constexpr std::size_t Name = 0;
inline constexpr std::size_t TariffFile = 160;
inline constexpr std::size_t Zone = 311;
inline constexpr std::size_t Options = 412;
inline constexpr std::size_t SettingsBlock = 413;
inline constexpr std::size_t User = 455;
inline constexpr std::size_t NeverRecord = 584;
} // namespace oldconndef

// A zone name as the entry keeps it: without the accelerator mark "&" that the tariff menu's
// names carry (the first one goes, as in the menu), so that "&Internet-by-Call" and
// "Internet-by-Call" name the same zone.
std::string ConnDefZoneName(std::string_view zone);

// Typed access to a connection-defaults record.
template <class Byte>
class BasicConnDefView {
    static constexpr bool Writable = !std::is_const_v<Byte>;
    std::span<Byte> b_;

public:
    explicit BasicConnDefView(std::span<Byte> b) : b_(b) {
        if (b.size() != ConnDefRecordSize) throw RecordError("connection-defaults record of wrong size");
    }
    std::string Name() const { return bytes::getZText(b_, conndef::Name, conndef::NameWidth); }
    std::int32_t LeadTime() const { return bytes::getI32(b_, conndef::LeadTime); }
    std::string TariffFile() const { return bytes::getZText(b_, conndef::TariffFile, conndef::TariffFileWidth); }
    // The zone name; an entry stored with the menu's "&" reads as the same zone without it.
    std::string Zone() const { return ConnDefZoneName(bytes::getZText(b_, conndef::Zone, conndef::ZoneWidth)); }
    std::uint8_t Options() const { return bytes::getU8(b_, conndef::Options); }
    bool Has(std::uint8_t bit) const { return (Options() & bit) != 0; }
    double Rabatt() const { return bytes::getDouble(b_, conndef::Rabatt); }
    double Minutes() const { return bytes::getDouble(b_, conndef::Minutes); }
    bool TenPlusActive() const { return bytes::getU8(b_, conndef::Active) != 0; }
    bool SofortrabattActive() const { return bytes::getU8(b_, conndef::SRActive) != 0; }
    double WDRabatt() const { return bytes::getDouble(b_, conndef::WDRabatt); }
    double WERabatt() const { return bytes::getDouble(b_, conndef::WERabatt); }
    double FDRabatt() const { return bytes::getDouble(b_, conndef::FDRabatt); }
    std::string User() const { return bytes::getZText(b_, conndef::User, conndef::UserWidth); }
    bool NeverRecord() const { return bytes::getU8(b_, conndef::NeverRecord) != 0; }
    std::int32_t ProviderIndex() const { return bytes::getI32(b_, conndef::ProviderIndex); }
    std::string ProviderName() const {
        return bytes::getZText(b_, conndef::ProviderName, conndef::ProviderNameWidth);
    }
    std::uint8_t Category() const { return bytes::getU8(b_, conndef::Category); }

    void SetName(std::string_view v) requires Writable { bytes::setZText(b_, conndef::Name, conndef::NameWidth, v); }
    void SetLeadTime(std::int32_t v) requires Writable { bytes::setI32(b_, conndef::LeadTime, v); }
    void SetTariffFile(std::string_view v) requires Writable {
        bytes::setZText(b_, conndef::TariffFile, conndef::TariffFileWidth, v);
    }
    void SetZone(std::string_view v) requires Writable {
        bytes::setZText(b_, conndef::Zone, conndef::ZoneWidth, ConnDefZoneName(v));
    }
    void SetOptions(std::uint8_t v) requires Writable { bytes::setU8(b_, conndef::Options, v); }
    void SetRabatt(double v) requires Writable { bytes::setDouble(b_, conndef::Rabatt, v); }
    void SetMinutes(double v) requires Writable { bytes::setDouble(b_, conndef::Minutes, v); }
    void SetTenPlusActive(bool v) requires Writable { bytes::setU8(b_, conndef::Active, v ? 1 : 0); }
    void SetSofortrabattActive(bool v) requires Writable { bytes::setU8(b_, conndef::SRActive, v ? 1 : 0); }
    void SetWDRabatt(double v) requires Writable { bytes::setDouble(b_, conndef::WDRabatt, v); }
    void SetWERabatt(double v) requires Writable { bytes::setDouble(b_, conndef::WERabatt, v); }
    void SetFDRabatt(double v) requires Writable { bytes::setDouble(b_, conndef::FDRabatt, v); }
    void SetUser(std::string_view v) requires Writable { bytes::setZText(b_, conndef::User, conndef::UserWidth, v); }
    void SetNeverRecord(bool v) requires Writable { bytes::setU8(b_, conndef::NeverRecord, v ? 1 : 0); }
    void SetProviderIndex(std::int32_t v) requires Writable { bytes::setI32(b_, conndef::ProviderIndex, v); }
    void SetProviderName(std::string_view v) requires Writable {
        bytes::setZText(b_, conndef::ProviderName, conndef::ProviderNameWidth, v);
    }
    void SetCategory(std::uint8_t v) requires Writable { bytes::setU8(b_, conndef::Category, v); }
};

using ConnDefView = BasicConnDefView<std::uint8_t>;
using ConstConnDefView = BasicConnDefView<const std::uint8_t>;
inline ConnDefView ConnDef(TConnectionDefault& r) { return ConnDefView(std::span<std::uint8_t>(r)); }
inline ConstConnDefView ConnDef(const TConnectionDefault& r) {
    return ConstConnDefView(std::span<const std::uint8_t>(r));
}
void ConnDef(const TConnectionDefault&&) = delete;

// A new record: zero, without own lead time, without provider (index -1).
TConnectionDefault NewConnectionDefault(std::string_view name, std::string_view user);

// What the conversion asks of the provider tariffs.
struct ConnDefProviderLookup {
    // Index of a provider by name, -1 when unknown.
    std::function<int(const std::string& name)> IndexOfProvider;
    // Display name of a provider, "n/a" for -1.
    std::function<std::string(int index)> GetProviderName;
    // Whether the user has a provider entry for that index.
    std::function<bool(const std::string& user, int index)> HasUserProvider;
    // Appends a user's provider entry and saves "Provider.dat".
    std::function<void(std::unique_ptr<TUserProviderEntry> entry)> AppendUserProvider;
};

// One record of the older layout in the current one. `providerSettings`: the record user's
// provider settings of the older version, or null. With the provider bit set and a known
// provider, a missing provider entry of the user is created through `lookup`.
TConnectionDefault ConvertOldConnectionDefault(std::span<const std::uint8_t> old,
                                               const TProviderForOneUser2x* providerSettings,
                                               const ConnDefProviderLookup& lookup);

// The search of FindConnectionDefault over the records of an image: the index of the first
// record whose name and user match by the passes described there, or -1; `last` receives the
// last record read (the found one when found).
int FindConnectionDefaultIn(std::string_view image, const std::string& name, const std::string& user, bool prefix,
                            TConnectionDefault& last);

} // namespace kalmora
