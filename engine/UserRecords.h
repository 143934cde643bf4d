#pragma once
// The records of the user store:
//   "KM-User.dat"   a sequence of 506-byte TUserRecord, one per user, no header
//   "USR<yyyy>.dat" a sequence of 958-byte TUserYearRecord, one per user and year
//   the older user list of 197-byte records, read only by the converter
// and the password field of a user record.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

#include "platform/ByteRecord.h"
#include "settings/TelTypes.h"

namespace kalmora {

inline constexpr std::size_t UserRecordSize = 506;
inline constexpr std::size_t UserYearRecordSize = kUserYearRecordSize; // TUserYearRecord: settings/TelTypes.h
inline constexpr std::size_t OldUserRecordSize = 197;
inline constexpr int MaxUsers = 200;
inline constexpr int RightsCount = kUserRightsCount;
inline constexpr std::size_t PasswordFieldWidth = kUserPasswordFieldSize;

using TUserRecord = std::array<std::uint8_t, UserRecordSize>;
using TOldUserRecord = std::array<std::uint8_t, OldUserRecordSize>;
using TUserRights = std::array<std::int32_t, RightsCount>;

// The default rights block: every flag set.
TUserRights DefaultRights();

namespace userrec {
inline constexpr std::size_t Name = 0, NameWidth = 129;
inline constexpr std::size_t Password = 129; // PasswordFieldWidth bytes
inline constexpr std::size_t Admin = 177;
inline constexpr std::size_t Rights = 178;   // 30 x i32
inline constexpr std::size_t Reserved = 298, ReservedWidth = 8;
inline constexpr std::size_t Marker = 306;
inline constexpr std::size_t OldValue = 310;
inline constexpr std::size_t Tail = 314, TailWidth = 192;
static_assert(Tail + TailWidth == UserRecordSize);
} // namespace userrec

namespace yearrec {
inline constexpr std::size_t Name = 0, NameWidth = 129;
inline constexpr std::size_t Counts = 129;      // i32[12]
inline constexpr std::size_t Sums = 177;        // f64[12]
inline constexpr std::size_t CityPlus = 273;    // i32[12], -1 = not set
inline constexpr std::size_t LastSerials = 321; // i32[12]
inline constexpr std::size_t Completed = 369, CompletedWidth = 13; // index = period 1..12
inline constexpr std::size_t Budgets = 382;     // f64[12]
inline constexpr std::size_t Used = 478;        // f64[12]
inline constexpr std::size_t Unused = 574;      // i32[12], -1 at creation, kept
inline constexpr std::size_t Tail = 622, TailWidth = 336;
static_assert(Tail + TailWidth == UserYearRecordSize);
} // namespace yearrec

namespace olduserrec {
inline constexpr std::size_t Name = 0, NameWidth = 129;
inline constexpr std::size_t Marker = 137;
inline constexpr std::size_t Value = 149;
} // namespace olduserrec

// Typed access to a user record ("KM-User.dat").
template <class Byte>
class BasicUserView {
    static constexpr bool Writable = !std::is_const_v<Byte>;
    std::span<Byte> b_;

public:
    explicit BasicUserView(std::span<Byte> b) : b_(b) {
        if (b.size() != UserRecordSize) throw RecordError("user record of wrong size");
    }
    std::string Name() const { return bytes::getZText(b_, userrec::Name, userrec::NameWidth); }
    // The stored password field as raw bytes (up to the first zero).
    std::string PasswordField() const { return bytes::getZBytes(b_, userrec::Password, PasswordFieldWidth); }
    std::uint8_t Admin() const { return bytes::getU8(b_, userrec::Admin); }
    std::int32_t Right(int n) const { return bytes::getI32(b_, userrec::Rights + 4 * static_cast<std::size_t>(n)); }
    TUserRights Rights() const {
        TUserRights r{};
        for (int i = 0; i < RightsCount; ++i) r[static_cast<std::size_t>(i)] = Right(i);
        return r;
    }
    std::int32_t CompletionMarker() const { return bytes::getI32(b_, userrec::Marker); }
    std::int32_t OldValue() const { return bytes::getI32(b_, userrec::OldValue); }

    void SetName(std::string_view v) requires Writable { bytes::setZText(b_, userrec::Name, userrec::NameWidth, v); }
    // Stores a field as it is (already hashed, or empty for no password).
    void SetPasswordField(std::string_view raw) requires Writable {
        bytes::setZBytes(b_, userrec::Password, PasswordFieldWidth, raw);
    }
    void SetAdmin(std::uint8_t v) requires Writable { bytes::setU8(b_, userrec::Admin, v); }
    void SetRights(const TUserRights& r) requires Writable {
        for (int i = 0; i < RightsCount; ++i)
            bytes::setI32(b_, userrec::Rights + 4 * static_cast<std::size_t>(i), r[static_cast<std::size_t>(i)]);
    }
    void SetCompletionMarker(std::int32_t v) requires Writable { bytes::setI32(b_, userrec::Marker, v); }
    void SetOldValue(std::int32_t v) requires Writable { bytes::setI32(b_, userrec::OldValue, v); }
};

// Typed access to a year-summary record ("USR<yyyy>.dat"). Periods run from 1 to 12;
// a period outside that range throws RecordError.
template <class Byte>
class BasicYearView {
    static constexpr bool Writable = !std::is_const_v<Byte>;
    std::span<Byte> b_;
    static std::size_t at(std::size_t base, int period, std::size_t width) {
        if (period < 1 || period > 12) throw RecordError("billing period out of range");
        return base + width * static_cast<std::size_t>(period - 1);
    }

public:
    explicit BasicYearView(std::span<Byte> b) : b_(b) {
        if (b.size() != UserYearRecordSize) throw RecordError("year record of wrong size");
    }
    std::string Name() const { return bytes::getZText(b_, yearrec::Name, yearrec::NameWidth); }
    // The name as stored (Windows-1252 bytes), for byte-for-byte comparisons.
    std::string NameBytes() const { return bytes::getZBytes(b_, yearrec::Name, yearrec::NameWidth); }
    std::int32_t EntryCount(int p) const { return bytes::getI32(b_, at(yearrec::Counts, p, 4)); }
    double ChargeSum(int p) const { return bytes::getDouble(b_, at(yearrec::Sums, p, 8)); }
    std::int32_t CityPlusValue(int p) const { return bytes::getI32(b_, at(yearrec::CityPlus, p, 4)); }
    std::int32_t LastSerial(int p) const { return bytes::getI32(b_, at(yearrec::LastSerials, p, 4)); }
    std::uint8_t Completed(int p) const { return bytes::getU8(b_, at(yearrec::Completed + 1, p, 1)); }
    // The 13 completion bytes (index 0 unused).
    std::array<std::uint8_t, 13> CompletionFlags() const {
        std::array<std::uint8_t, 13> f{};
        for (std::size_t i = 0; i < 13; ++i) f[i] = bytes::getU8(b_, yearrec::Completed + i);
        return f;
    }
    double Budget(int p) const { return bytes::getDouble(b_, at(yearrec::Budgets, p, 8)); }
    double BudgetUsed(int p) const { return bytes::getDouble(b_, at(yearrec::Used, p, 8)); }
    std::int32_t UnusedBlock(int p) const { return bytes::getI32(b_, at(yearrec::Unused, p, 4)); }

    void SetName(std::string_view v) requires Writable { bytes::setZText(b_, yearrec::Name, yearrec::NameWidth, v); }
    void SetNameBytes(std::string_view raw) requires Writable {
        bytes::setZBytes(b_, yearrec::Name, yearrec::NameWidth, raw);
    }
    void SetEntryCount(int p, std::int32_t v) requires Writable { bytes::setI32(b_, at(yearrec::Counts, p, 4), v); }
    void SetChargeSum(int p, double v) requires Writable { bytes::setDouble(b_, at(yearrec::Sums, p, 8), v); }
    void SetCityPlusValue(int p, std::int32_t v) requires Writable {
        bytes::setI32(b_, at(yearrec::CityPlus, p, 4), v);
    }
    void SetLastSerial(int p, std::int32_t v) requires Writable {
        bytes::setI32(b_, at(yearrec::LastSerials, p, 4), v);
    }
    void SetCompleted(int p, std::uint8_t v) requires Writable { bytes::setU8(b_, at(yearrec::Completed + 1, p, 1), v); }
    void SetCompletionFlags(const std::array<std::uint8_t, 13>& f) requires Writable {
        for (std::size_t i = 0; i < 13; ++i) bytes::setU8(b_, yearrec::Completed + i, f[i]);
    }
    void SetBudget(int p, double v) requires Writable { bytes::setDouble(b_, at(yearrec::Budgets, p, 8), v); }
    void SetBudgetUsed(int p, double v) requires Writable { bytes::setDouble(b_, at(yearrec::Used, p, 8), v); }
};

using UserView = BasicUserView<std::uint8_t>;
using ConstUserView = BasicUserView<const std::uint8_t>;
using YearView = BasicYearView<std::uint8_t>;
using ConstYearView = BasicYearView<const std::uint8_t>;

inline UserView User(TUserRecord& r) { return UserView(std::span<std::uint8_t>(r)); }
inline ConstUserView User(const TUserRecord& r) { return ConstUserView(std::span<const std::uint8_t>(r)); }
inline YearView Year(TUserYearRecord& r) { return YearView(std::span<std::uint8_t>(r)); }
inline ConstYearView Year(const TUserYearRecord& r) { return ConstYearView(std::span<const std::uint8_t>(r)); }
// A view never outlives its record: no views of temporaries.
void User(const TUserRecord&&) = delete;
void Year(const TUserYearRecord&&) = delete;

// A new year record: the name, the twelve CityPlus balances and the block at 574 set to -1,
// everything else zero.
TUserYearRecord NewYearRecord(std::string_view userName);
// A stored name given as Windows-1252 bytes (for byte-for-byte copies).
TUserYearRecord NewYearRecordRaw(std::string_view nameBytes);
// A new user record: name, password field, administrator flag and rights; everything else zero.
TUserRecord NewUserRecord(std::string_view userName, std::string_view passwordField, std::uint8_t admin,
                          const TUserRights& rights);
// The user record made from a record of the older 197-byte list: no password,
// administrator flag 1, every byte of the rights block 1, marker from offset 137 and
// the value at offset 149 carried to offset 310.
TUserRecord ConvertOldUserRecord(std::span<const std::uint8_t> old);

// Whether a record reads right, so that it may be believed. A name (the stored Windows-1252
// bytes, zero-terminated within its field) holds no control character and no byte that
// Windows-1252 leaves undefined; an empty name is no name, but reads right. A year record's entry
// counts and serials are not negative (the fields the format sets to -1 are not judged). A user
// record's password field is empty, of the hashed form, or an older one without control
// characters, and its completion marker names a billing period of 0 to 12. A record that does
// not read right is no user, whatever its name says.
bool NameReadsRight(std::span<const std::uint8_t> field);
bool ReadsRight(const TUserYearRecord& r);
bool ReadsRight(const TUserRecord& r);
// A record that names a user: it reads right and its name is not blank.
bool NamesAUser(const TUserYearRecord& r);
bool NamesAUser(const TUserRecord& r);

// Completion marker: billing period x 65536 + year.
inline std::int32_t CompletionMarkerOf(int period, int year) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(period) << 16 | (static_cast<std::uint32_t>(year) & 0xFFFF));
}
inline int MarkerPeriod(std::int32_t marker) { return static_cast<int>(static_cast<std::uint32_t>(marker) >> 16); }
inline int MarkerYear(std::int32_t marker) { return static_cast<int>(static_cast<std::uint32_t>(marker) & 0xFFFF); }

// Password fields.
//   ""                 no password
//   hashed form        "\x01" + cost (2 characters) + base64url(salt, 16 bytes) + base64url(Argon2id, 16 bytes),
//                      47 characters with the cost, all printable after the mark; the mark
//                      0x01 cannot be typed, so no password of an older version carries it
//   anything else      written in the clear by an older version; compared exactly
namespace password {

struct Cost {
    unsigned long long opsLimit;
    std::size_t memLimit; // bytes, a power of two
};
// The cost used for new hashes. The default is libsodium's interactive level; tests set Minimum().
Cost CurrentCost();
void SetCost(const Cost& c);
Cost Minimum();
Cost Interactive();

enum class Kind { Empty, Hashed, Plain };
Kind KindOf(std::string_view field);
// The field to store for a typed password: empty for an empty password; a field that already
// carries the mark is returned unchanged; else a fresh salted hash.
std::string FieldFor(std::string_view typedOrField);
// Whether a typed password matches a stored field (the three kinds above), in constant time
// for a field of a given kind.
bool Matches(std::string_view field, std::string_view typed);

} // namespace password

} // namespace kalmora
