/*
 * Builds, converts and judges the fixed-size byte records of the user store, and makes and checks
 * the password field inside a user record. Records start as zeroed arrays and are filled through
 * the User() and Year() views or directly by offset. ReadsRight judges a finished record, and
 * NamesAUser also asks for a name that is not blank. FieldFor hashes a typed password at the
 * shared cost g_cost, while Matches uses the cost written in the field, so older hashes still
 * match after SetCost.
 */
#include "engine/UserRecords.h"

#include <sodium.h>

#include <algorithm>
#include <bit>
#include <stdexcept>
#include <vector>

#include "platform/Cp1252.h"

namespace kalmora {

TUserRights DefaultRights() {
    TUserRights r;
    r.fill(1);
    return r;
}

TUserYearRecord NewYearRecordRaw(std::string_view nameBytes) {
    TUserYearRecord r{};
    auto y = Year(r);
    y.SetNameBytes(nameBytes);
    for (int p = 1; p <= 12; ++p) {
        y.SetCityPlusValue(p, -1);
        // The view has no setter for this block, so it is written by offset: period 12 lands at
        // 574 + 44 = 618 and ends at 622, where the tail begins.
        bytes::setI32(std::span<std::uint8_t>(r), yearrec::Unused + 4 * static_cast<std::size_t>(p - 1), -1);
    }
    return r;
}

TUserYearRecord NewYearRecord(std::string_view userName) { return NewYearRecordRaw(cp1252::fromUtf8(userName)); }

TUserRecord NewUserRecord(std::string_view userName, std::string_view passwordField, std::uint8_t admin,
                          const TUserRights& rights) {
    TUserRecord r{};
    auto u = User(r);
    u.SetName(userName);
    u.SetPasswordField(passwordField);
    u.SetAdmin(admin);
    u.SetRights(rights);
    return r;
}

TUserRecord ConvertOldUserRecord(std::span<const std::uint8_t> old) {
    if (old.size() != OldUserRecordSize) throw RecordError("old user record of wrong size");
    TUserRecord r{};
    bytes::setZBytes(std::span<std::uint8_t>(r), userrec::Name, userrec::NameWidth,
                     bytes::getZBytes(old, olduserrec::Name, olduserrec::NameWidth));
    bytes::setU8(std::span<std::uint8_t>(r), userrec::Admin, 1);
    // Bytes, not numbers, are set to 1 here: each of the 30 rights reads back as 0x01010101
    // (16843009), not as the 1 that DefaultRights gives.
    std::fill_n(r.begin() + userrec::Rights, 4 * RightsCount, std::uint8_t{1});
    User(r).SetCompletionMarker(bytes::getI32(old, olduserrec::Marker));
    User(r).SetOldValue(bytes::getI32(old, olduserrec::Value));
    return r;
}

namespace {

// The five bytes Windows-1252 leaves undefined.
bool undefinedInCp1252(std::uint8_t c) { return c == 0x81 || c == 0x8D || c == 0x8F || c == 0x90 || c == 0x9D; }
bool controlCharacter(std::uint8_t c) { return c < 0x20 || c == 0x7F; }

// A name is blank when it holds nothing but spaces before its first zero, so an empty name is
// blank too.
bool nameBlank(std::span<const std::uint8_t> field) {
    for (std::uint8_t c : field) {
        if (c == 0) return true;
        if (c != ' ') return false;
    }
    return true;
}

} // namespace

bool NameReadsRight(std::span<const std::uint8_t> field) {
    for (std::uint8_t c : field) {
        // Bytes behind the terminating zero are not looked at, so leftovers there do not spoil a
        // name.
        if (c == 0) return true;
        if (controlCharacter(c) || undefinedInCp1252(c)) return false;
    }
    return false; // no terminating zero: a name of 128 characters at most has one
}

bool ReadsRight(const TUserYearRecord& r) {
    if (!NameReadsRight(std::span<const std::uint8_t>(r).subspan(yearrec::Name, yearrec::NameWidth))) return false;
    const auto y = Year(r);
    for (int p = 1; p <= 12; ++p)
        if (y.EntryCount(p) < 0 || y.LastSerial(p) < 0) return false;
    return true;
}

bool ReadsRight(const TUserRecord& r) {
    if (!NameReadsRight(std::span<const std::uint8_t>(r).subspan(userrec::Name, userrec::NameWidth))) return false;
    const auto u = User(r);
    const std::string field = u.PasswordField();
    // The hashed form's mark is the one control character a field may hold, at its start.
    const std::size_t from = password::KindOf(field) == password::Kind::Hashed ? 1 : 0;
    for (std::size_t i = from; i < field.size(); ++i)
        if (controlCharacter(static_cast<std::uint8_t>(field[i]))) return false;
    // The shift in MarkerPeriod is unsigned, so a negative marker gives a period of 32768 or more
    // and is refused. March 2005 is 3 x 65536 + 2005 = 198613, which gives back 3.
    return MarkerPeriod(u.CompletionMarker()) <= 12;
}

bool NamesAUser(const TUserYearRecord& r) {
    return ReadsRight(r) && !nameBlank(std::span<const std::uint8_t>(r).subspan(yearrec::Name, yearrec::NameWidth));
}

bool NamesAUser(const TUserRecord& r) {
    return ReadsRight(r) && !nameBlank(std::span<const std::uint8_t>(r).subspan(userrec::Name, userrec::NameWidth));
}

namespace password {

namespace {

constexpr char Mark = '\x01';
constexpr std::size_t SaltBytes = crypto_pwhash_SALTBYTES; // 16
constexpr std::size_t HashBytes = 16;
constexpr std::size_t B64Len = 22; // 16 bytes, base64url without padding
constexpr std::size_t FieldLen = 1 + 2 + B64Len + B64Len;
static_assert(SaltBytes == 16);
// One byte of the field's width is kept for the terminating zero; the 47 characters of a hashed
// field must fit in front of it.
static_assert(FieldLen <= PasswordFieldWidth - 1);

Cost g_cost = Interactive();

// sodium_init returns a negative number on failure and 1 when already done. The static keeps the
// first result, so a failure is not retried in this process.
bool initSodium() {
    static const bool ok = sodium_init() >= 0;
    return ok;
}

// Cost as two characters: operations '1'..'9', memory as 'A' + log2(bytes) - 10. A stored cost
// is bounded by libsodium's moderate level (3 passes over 256 MiB, a second or so): a damaged
// or altered user list asked for 9 passes over 32 GiB at every logon.
constexpr unsigned long long kMaxOps = crypto_pwhash_argon2id_OPSLIMIT_MODERATE;
constexpr int kMaxMemLog2 = 28;
static_assert(std::size_t{1} << kMaxMemLog2 == crypto_pwhash_argon2id_MEMLIMIT_MODERATE);

// Appends to out, and leaves it untouched when it refuses a cost. The memory must be a power of
// two because just its exponent is stored: the interactive level, 2 passes over 64 MiB (2^26),
// becomes "2Q", as 'A' + 26 - 10 is 'Q'.
bool encodeCost(const Cost& c, std::string& out) {
    if (c.opsLimit < 1 || c.opsLimit > kMaxOps || !std::has_single_bit(c.memLimit)) return false;
    int log2 = std::countr_zero(c.memLimit);
    if (log2 < 13 || log2 > kMaxMemLog2) return false;
    out += static_cast<char>('0' + c.opsLimit);
    out += static_cast<char>('A' + log2 - 10);
    return true;
}

bool decodeCost(char ops, char mem, Cost& c) {
    if (ops < '1' || ops > static_cast<char>('0' + kMaxOps)) return false;
    int log2 = mem - 'A' + 10;
    // Letters from 'D' (2^13, 8 KiB) to 'S' (2^28) pass; the check also keeps the shift below in
    // range.
    if (log2 < 13 || log2 > kMaxMemLog2) return false;
    c.opsLimit = static_cast<unsigned long long>(ops - '0');
    c.memLimit = std::size_t{1} << log2;
    return true;
}

std::string toB64(const unsigned char* data, std::size_t n) {
    std::vector<char> buf(sodium_base64_ENCODED_LEN(n, sodium_base64_VARIANT_URLSAFE_NO_PADDING));
    sodium_bin2base64(buf.data(), buf.size(), data, n, sodium_base64_VARIANT_URLSAFE_NO_PADDING);
    // The encoded length counts a terminating zero, so the string ends there: 16 bytes give 22
    // characters in a buffer of 23.
    return std::string(buf.data());
}

bool fromB64(std::string_view text, unsigned char* out, std::size_t n) {
    std::size_t len = 0;
    // With no characters to ignore and no end pointer, libsodium refuses foreign or trailing
    // characters; the length check then refuses text that decodes to fewer than n bytes.
    return sodium_base642bin(out, n, text.data(), text.size(), nullptr, &len, nullptr,
                             sodium_base64_VARIANT_URLSAFE_NO_PADDING) == 0 &&
           len == n;
}

bool hash(std::string_view pw, const unsigned char* salt, const Cost& c, unsigned char* out) {
    if (!initSodium()) return false;
#ifdef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
    // The fuzz build spends its time on the parsing of the files, not on the hash: every hash,
    // new or stored, at the smallest cost (and so never matching a real one).
    const Cost used = Minimum();
#else
    const Cost& used = c;
#endif
    // The password's bytes are hashed as they come, with no conversion to Windows-1252; FieldFor
    // and Matches must agree on that.
    return crypto_pwhash(out, HashBytes, pw.data(), pw.size(), salt, used.opsLimit, used.memLimit,
                         crypto_pwhash_ALG_ARGON2ID13) == 0;
}

} // namespace

Cost Minimum() { return {crypto_pwhash_argon2id_OPSLIMIT_MIN, crypto_pwhash_argon2id_MEMLIMIT_MIN}; }
Cost Interactive() {
    return {crypto_pwhash_argon2id_OPSLIMIT_INTERACTIVE, crypto_pwhash_argon2id_MEMLIMIT_INTERACTIVE};
}
Cost CurrentCost() { return g_cost; }
void SetCost(const Cost& c) {
    // A trial encoding refuses a cost here that FieldFor could not write later; g_cost keeps its
    // old value on the throw.
    std::string probe;
    if (!encodeCost(c, probe)) throw std::invalid_argument("password hash cost cannot be stored");
    g_cost = c;
}

Kind KindOf(std::string_view field) {
    if (field.empty()) return Kind::Empty;
    if (field.front() == Mark) return Kind::Hashed;
    return Kind::Plain;
}

std::string FieldFor(std::string_view typedOrField) {
    if (typedOrField.empty()) return {};
    if (KindOf(typedOrField) == Kind::Hashed) return std::string(typedOrField);
    if (!initSodium()) throw std::runtime_error("libsodium cannot be initialised");
    unsigned char salt[SaltBytes];
    unsigned char out[HashBytes];
    randombytes_buf(salt, sizeof salt);
    std::string field(1, Mark);
    if (!encodeCost(g_cost, field) || !hash(typedOrField, salt, g_cost, out))
        throw std::runtime_error("password hash failed");
    field += toB64(salt, SaltBytes);
    field += toB64(out, HashBytes);
    sodium_memzero(out, sizeof out);
    return field;
}

bool Matches(std::string_view field, std::string_view typed) {
    switch (KindOf(field)) {
    case Kind::Empty:
        return typed.empty();
    case Kind::Plain: {
        // The older field holds the Windows-1252 bytes of the password as typed.
        std::string typedRaw = cp1252::fromUtf8(typed);
        unsigned char a[PasswordFieldWidth] = {}, b[PasswordFieldWidth] = {};
        // Both lengths are checked before the copies, which would otherwise run past the buffers.
        // The zero padding lets the comparison cover the full width whatever the lengths are.
        if (typedRaw.size() >= PasswordFieldWidth || field.size() >= PasswordFieldWidth) return false;
        std::copy(field.begin(), field.end(), a);
        std::copy(typedRaw.begin(), typedRaw.end(), b);
        bool same = sodium_memcmp(a, b, PasswordFieldWidth) == 0;
        sodium_memzero(b, sizeof b);
        return same;
    }
    case Kind::Hashed: {
        Cost c{};
        unsigned char salt[SaltBytes], stored[HashBytes], out[HashBytes];
        // The length is tested first, so the positions read after it exist: cost at 1 and 2, salt
        // at 3 to 24, hash at 25 to 46.
        if (field.size() != FieldLen || !decodeCost(field[1], field[2], c) ||
            !fromB64(field.substr(3, B64Len), salt, SaltBytes) ||
            !fromB64(field.substr(3 + B64Len, B64Len), stored, HashBytes))
            return false;
        if (!hash(typed, salt, c, out)) return false;
        bool same = sodium_memcmp(out, stored, HashBytes) == 0;
        sodium_memzero(out, sizeof out);
        return same;
    }
    }
    return false;
}

} // namespace password

} // namespace kalmora
