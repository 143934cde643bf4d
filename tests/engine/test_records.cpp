// Byte layouts of the connection, user and year records, checked against hand-made
// fixtures (tests/engine/data/make_fixtures.py writes them field by field).

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/ConnectionRecord.h"
#include "engine/UserRecords.h"
#include "platform/Cp1252.h"

namespace kalmora {
namespace {

// A missing file is noted as a failure but does not end the test: the result is then empty, and
// the next size check reports it as well.
std::vector<std::uint8_t> fixture(const char* name) {
    std::ifstream in(std::string(KALMORA_TEST_DATA) + "/" + name, std::ios::binary);
    EXPECT_TRUE(in) << name;
    return {std::istreambuf_iterator<char>(in), {}};
}

// Copies out record number index, counted from zero, so it begins at index * N. The file must hold
// at least (index + 1) * N bytes. The result is a copy; changing it leaves the loaded fixture as
// it was.
template <std::size_t N>
std::array<std::uint8_t, N> recordAt(const std::vector<std::uint8_t>& file, std::size_t index) {
    std::array<std::uint8_t, N> r{};
    EXPECT_GE(file.size(), (index + 1) * N);
    std::copy_n(file.begin() + static_cast<std::ptrdiff_t>(index * N), N, r.begin());
    return r;
}

// The second record of the fixture is a deleted one. Times are seconds since midnight: 36000 is
// 10:00:00 and 36125 is 10:02:05, hence the duration of 125.
TEST(ConnectionRecord, ReadsEveryFieldAtItsOffset) {
    auto file = fixture("conn_fixture.dat");
    ASSERT_EQ(file.size(), 2 * ConnectionRecordSize);
    auto rec = recordAt<ConnectionRecordSize>(file, 0);
    auto c = Conn(rec);
    EXPECT_EQ(c.Marker(), 512);
    EXPECT_EQ(c.UserName(), "Jürgen");
    EXPECT_EQ(c.Serial(), 1);
    EXPECT_EQ(c.Date(), "15012005");
    EXPECT_EQ(c.Start(), 36000);
    EXPECT_EQ(c.End(), 36125);
    EXPECT_EQ(c.Medium(), "Voice");
    EXPECT_EQ(c.Units(), 7);
    EXPECT_EQ(c.ZoneName(), "Fern");
    EXPECT_EQ(c.BandLabel(), "Mondschein/CityPlus");
    EXPECT_EQ(c.Utilisation(), 85);
    EXPECT_DOUBLE_EQ(c.Charge(), 0.5);
    // 0x25 has the bits 0x20, 0x04 and 0x01 set; the two checks after it take one flag that is
    // among them and one that is not.
    EXPECT_EQ(c.Flags(), 0x25);
    EXPECT_TRUE(c.HasFlag(cfProviderCharged));
    EXPECT_FALSE(c.HasFlag(cfIsdnBundling));
    EXPECT_EQ(c.CityPlusUnits(), 3);
    EXPECT_EQ(c.CityPlusUnitsNext(), 1);
    EXPECT_DOUBLE_EQ(c.ProviderCharge(), 0.25);
    EXPECT_EQ(c.ProviderUnits(), 11);
    EXPECT_EQ(c.ProviderIndex(), 3);
    EXPECT_EQ(c.FreeSecondsThis(), 120);
    EXPECT_EQ(c.FreeSecondsNext(), -1);
    EXPECT_EQ(c.CityWeekendUnits(), 2);
    EXPECT_EQ(c.ProviderName(), "Übernet");
    EXPECT_EQ(c.LeadTime(), 5);
    EXPECT_EQ(c.Sofortrabatt(), 1);
    EXPECT_EQ(c.TariffName(), "Telekom");
    EXPECT_EQ(c.Target(), "0301234567");
    EXPECT_EQ(c.CategoryId(), 9);
    EXPECT_TRUE(c.IsLive());
    EXPECT_TRUE(c.BelongsTo("Jürgen"));
    // User names are compared with their case.
    EXPECT_FALSE(c.BelongsTo("jürgen"));
    EXPECT_EQ(c.Duration(), 125);

    auto tomb = recordAt<ConnectionRecordSize>(file, 1);
    EXPECT_FALSE(Conn(tomb).IsLive());
    // An end before the start is read as past midnight and gets one day added: 50 - 100 + 86400 =
    // 86350.
    EXPECT_EQ(Conn(tomb).Duration(), 50 - 100 + 86400);
}

// The subtraction has to be done in 64 bits. 2147483647 - (-2147483648) is 4294967295, beyond any
// 32-bit value. With the two swapped the difference is negative, and one day is added once, so the
// result stays negative.
TEST(ConnectionRecord, DurationOfDamagedSecondsDoesNotOverflow) {
    // Seconds from a damaged file: the difference does not fit 32 bits.
    TConnectionRecord r{};
    Conn(r).SetStart(INT32_MIN);
    Conn(r).SetEnd(INT32_MAX);
    EXPECT_EQ(Conn(r).Duration(), 4294967295LL);
    Conn(r).SetStart(INT32_MAX);
    Conn(r).SetEnd(INT32_MIN);
    EXPECT_EQ(Conn(r).Duration(), -4294967295LL + 86400);
}

// Building and reading are held to the same bytes, so an offset that is wrong in both the setter
// and the getter still shows against the fixture.
TEST(ConnectionRecord, BuildingFromValuesGivesTheFixtureBytes) {
    auto file = fixture("conn_fixture.dat");
    ConnectionValues v;
    v.userName = "Jürgen";
    // Given with dots, stored without: the fixture's bytes read back as "15012005".
    v.date = "15.01.2005";
    v.start = 36000;
    v.end = 36125;
    v.medium = "Voice";
    v.units = 7;
    v.zoneName = "Fern";
    v.bandLabel = "Mondschein/CityPlus";
    // The values carry the unspent share, the record the used one: 100 - 15 gives the 85 of the
    // fixture.
    v.unspentPercent = 15;
    v.charge = 0.5;
    v.flags = 0x25;
    v.cityPlusUnits = 3;
    v.cityPlusUnitsNext = 1;
    v.providerCharge = 0.25;
    v.providerUnits = 11;
    v.providerIndex = 3;
    v.freeSecondsThis = 120;
    v.freeSecondsNext = -1;
    v.cityWeekendUnits = 2;
    v.providerName = "Übernet";
    v.leadTime = 5;
    v.sofortrabatt = 1;
    v.tariffName = "Telekom";
    v.target = "0301234567";
    v.categoryId = 9;
    auto built = BuildConnectionRecord(v);
    // The builder takes no serial, so it is set afterwards to match the fixture's 1.
    Conn(built).SetSerial(1);
    EXPECT_EQ(built, (recordAt<ConnectionRecordSize>(file, 0)));

    // Writing each field back through the view leaves the bytes unchanged.
    auto rec = recordAt<ConnectionRecordSize>(file, 0);
    auto copy = rec;
    auto c = Conn(copy);
    // The names here include umlauts, so this also checks that their conversion on reading is
    // undone on writing and that the bytes behind a short text stay as they were.
    c.SetUserName(c.UserName());
    c.SetZoneName(c.ZoneName());
    c.SetProviderName(c.ProviderName());
    c.SetCharge(c.Charge());
    c.SetCategoryId(c.CategoryId());
    EXPECT_EQ(copy, rec);
}

// Texts too long for their field are cut, not refused: 60 characters of band label become 50 and
// 45 of tariff name become 39, while 128 of user name and 46 of target just fit.
TEST(ConnectionRecord, CutsTextsAndClampsValuesAsWritersDo) {
    ConnectionValues v;
    v.bandLabel = std::string(60, 'b');
    v.tariffName = std::string(45, 't');
    v.userName = std::string(128, 'u');
    v.target = std::string(46, '1'); // exactly width - 1: kept whole
    struct Case {
        int unspent, utilisation;
    };
    // Utilisation is 100 less the unspent percentage, held within 0 to 100: -99 would give 199 and
    // becomes 100, 130 would give -30 and becomes 0.
    for (Case k : {Case{-99, 100}, Case{130, 0}, Case{15, 85}, Case{0, 100}, Case{100, 0}}) {
        v.unspentPercent = k.unspent;
        const auto built = BuildConnectionRecord(v);
        EXPECT_EQ(Conn(built).Utilisation(), k.utilisation) << k.unspent;
    }
    // A category outside 0 to 255 becomes 0. It is neither held at 255 nor cut to its low byte,
    // which would turn 300 into 44, the number of some other category.
    for (auto [given, stored] : {std::pair{300, 0}, {-1, 0}, {255, 255}, {7, 7}}) {
        v.categoryId = given;
        const auto built = BuildConnectionRecord(v);
        EXPECT_EQ(Conn(built).CategoryId(), stored) << given;
    }
    auto r = BuildConnectionRecord(v);
    auto c = Conn(r);
    EXPECT_EQ(c.BandLabel(), std::string(50, 'b'));
    EXPECT_EQ(c.TariffName(), std::string(39, 't'));
    EXPECT_EQ(c.UserName(), std::string(128, 'u'));
    EXPECT_EQ(c.Target(), std::string(46, '1'));
    EXPECT_EQ(c.Marker(), 512);
    for (std::size_t i = 0; i < connrec::ReservedWidth; ++i) EXPECT_EQ(r[connrec::Reserved + i], 0);
    // A deleted entry keeps its place in the file and is marked by its date and serial. The date
    // of nines is no plausible date either, as the next test shows.
    c.MakeTombstone();
    EXPECT_EQ(c.Date(), "99999999");
    EXPECT_EQ(c.Serial(), -1);
    EXPECT_FALSE(c.IsLive());
}

// The check knows the calendar: 29 February passes in 2004 and fails in 2005. Exactly eight digits
// are required, so seven digits, a letter or an empty text fail.
TEST(ConnectionRecord, PlausibleDates) {
    for (const char* d : {"15012005", "29022004", "31122099"}) EXPECT_TRUE(IsPlausibleEntryDate(d)) << d;
    for (const char* d : {"99999999", "29022005", "00012005", "32012005", "1501200", "15a12005", "15130005", ""})
        EXPECT_FALSE(IsPlausibleEntryDate(d)) << d;
}

// The view checks the length when it is made, so its accessors can rely on fixed offsets without
// checking again.
TEST(ConnectionRecord, RefusesABufferOfTheWrongSize) {
    std::vector<std::uint8_t> shortBuf(636);
    EXPECT_THROW(ConstConnView(std::span<const std::uint8_t>(shortBuf)), RecordError);
}

TEST(UserRecord, ReadsTheFixture) {
    auto file = fixture("users_fixture.dat");
    ASSERT_EQ(file.size(), 2 * UserRecordSize);
    auto anna = recordAt<UserRecordSize>(file, 0);
    auto bernd = recordAt<UserRecordSize>(file, 1);
    EXPECT_EQ(User(anna).Name(), "Anna");
    EXPECT_EQ(User(anna).PasswordField(), "");
    EXPECT_EQ(User(anna).Admin(), 1);
    EXPECT_EQ(User(anna).Rights(), DefaultRights());
    // The marker packs period and year into one number; MarkerPeriod and MarkerYear take it apart
    // again.
    EXPECT_EQ(User(anna).CompletionMarker(), CompletionMarkerOf(3, 2007));
    EXPECT_EQ(MarkerPeriod(User(anna).CompletionMarker()), 3);
    EXPECT_EQ(MarkerYear(User(anna).CompletionMarker()), 2007);
    EXPECT_EQ(User(bernd).PasswordField(), "Geheim");
    EXPECT_EQ(User(bernd).Admin(), 0);
    EXPECT_EQ(User(bernd).Right(0), 0);
    EXPECT_EQ(User(bernd).Right(29), 1);

    // NewUserRecord stores the password field as it is given. Turning a password into a hash is
    // the task of password::FieldFor, which the caller uses beforehand.
    auto rebuilt = NewUserRecord("Bernd", "Geheim", 0, User(bernd).Rights());
    EXPECT_EQ(rebuilt, bernd);
}

// Periods run from 1 to 12 in the accessors, and 0 or 13 throws instead of reaching into a
// neighbouring block. The record is then built from an empty one to show that the defaults and
// setters together give the fixture's bytes.
TEST(UserYearRecord, ReadsTheFixtureAndBuildsNewRecords) {
    auto file = fixture("year_fixture.dat");
    ASSERT_EQ(file.size(), UserYearRecordSize);
    auto rec = recordAt<UserYearRecordSize>(file, 0);
    auto y = Year(rec);
    EXPECT_EQ(y.Name(), "Anna");
    for (int p = 1; p <= 12; ++p) {
        EXPECT_EQ(y.EntryCount(p), p);
        EXPECT_DOUBLE_EQ(y.ChargeSum(p), p * 1.5);
        EXPECT_EQ(y.CityPlusValue(p), p == 1 ? 40 : -1);
        EXPECT_EQ(y.LastSerial(p), 10 * p);
        EXPECT_EQ(y.Completed(p), p == 3 ? 1 : 0);
        EXPECT_DOUBLE_EQ(y.Budget(p), 50.0);
        EXPECT_DOUBLE_EQ(y.BudgetUsed(p), 12.5);
        EXPECT_EQ(y.UnusedBlock(p), -1);
    }
    // This array is indexed by the period itself: element 3 is period 3, not the fourth month.
    EXPECT_EQ(y.CompletionFlags()[3], 1);
    EXPECT_THROW(y.EntryCount(0), RecordError);
    EXPECT_THROW(y.EntryCount(13), RecordError);

    // A new record built through the accessors gives the same bytes.
    auto made = NewYearRecord("Anna");
    auto m = Year(made);
    for (int p = 1; p <= 12; ++p) {
        EXPECT_EQ(m.CityPlusValue(p), -1);
        EXPECT_EQ(m.EntryCount(p), 0);
        m.SetEntryCount(p, p);
        m.SetChargeSum(p, p * 1.5);
        // The other periods must keep the -1 of a new record, which is not the same as a balance
        // of 0.
        if (p == 1) m.SetCityPlusValue(p, 40);
        m.SetLastSerial(p, 10 * p);
        m.SetBudget(p, 50.0);
        m.SetBudgetUsed(p, 12.5);
    }
    m.SetCompleted(3, 1);
    EXPECT_EQ(made, rec);
}

// Only the first old record is handed over, cut to its exact size. Name, rights, marker and old
// value are carried across, and the bytes the new layout adds must be zero.
TEST(UserRecord, ConvertsTheOlderRecord) {
    auto file = fixture("oldusers_fixture.dat");
    ASSERT_EQ(file.size(), 2 * OldUserRecordSize);
    auto conv = ConvertOldUserRecord(std::span<const std::uint8_t>(file.data(), OldUserRecordSize));
    auto u = User(conv);
    EXPECT_EQ(u.Name(), "Anna");
    EXPECT_EQ(u.PasswordField(), "");
    EXPECT_EQ(u.Admin(), 1);
    // Taken over as the four bytes stand, not reduced to a plain 1.
    EXPECT_EQ(u.Right(0), 0x01010101);
    EXPECT_EQ(u.CompletionMarker(), CompletionMarkerOf(2, 2004));
    EXPECT_EQ(u.OldValue(), 77);
    for (std::size_t i = userrec::Reserved; i < userrec::Reserved + userrec::ReservedWidth; ++i)
        EXPECT_EQ(conv[i], 0);
    for (std::size_t i = userrec::Tail; i < UserRecordSize; ++i) EXPECT_EQ(conv[i], 0);
}

// The hashing cost is a setting of the whole process. It is lowered to the minimum to keep these
// tests quick and put back afterwards, so that tests running later in the same process find it
// unchanged.
class PasswordField : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = password::CurrentCost();
        password::SetCost(password::Minimum());
    }
    void TearDown() override { password::SetCost(saved_); }
    password::Cost saved_{};
};

// A field is empty, hashed, or a plain password from an older list, and Matches handles all three.
// FieldFor leaves a hash as it is, so storing a user again does not hash the hash.
TEST_F(PasswordField, MatchesTheThreeKinds) {
    std::string hashed = password::FieldFor("Geheim");
    EXPECT_EQ(password::KindOf(hashed), password::Kind::Hashed);
    EXPECT_LE(hashed.size(), 47u);
    EXPECT_EQ(hashed.find("Geheim"), std::string::npos);
    EXPECT_NE(password::FieldFor("Geheim"), hashed) << "each hash has its own salt";
    EXPECT_EQ(password::FieldFor(hashed), hashed) << "a marked field is stored unchanged";
    EXPECT_EQ(password::FieldFor(""), "");

    struct Case {
        std::string field, typed;
        bool match;
    };
    // An empty field accepts only an empty entry. Plain fields are compared in full and with their
    // case, so "Gehe" does not let "Geheim" in.
    const Case cases[] = {
        {"", "", true},          {"", "x", false},
        {hashed, "Geheim", true}, {hashed, "geheim", false}, {hashed, "", false},
        {"Geheim", "Geheim", true}, {"Geheim", "geheim", false}, {"Geheim", "", false},
        {"Gehe", "Geheim", false},
        {cp1252::fromUtf8("Grüße"), "Grüße", true}, // the older field holds Windows-1252 bytes
    };
    for (const auto& k : cases)
        EXPECT_EQ(password::Matches(k.field, k.typed), k.match) << k.typed << " against kind "
                                                                  << static_cast<int>(password::KindOf(k.field));
}

TEST_F(PasswordField, AHashKeepsItsOwnCostAndAMangledHashNeverMatches) {
    std::string hashed = password::FieldFor("pw");
    // Two passes over 16 KiB, unlike the minimum used for the first hash. That hash must still
    // match, so the cost has to be read from the field and not from the current setting.
    password::SetCost({2, std::size_t{1} << 14});
    EXPECT_TRUE(password::Matches(hashed, "pw"));
    std::string other = password::FieldFor("pw");
    // The cost stands in characters 1 and 2 of the field; the damaged fields below are made by
    // overwriting them.
    EXPECT_NE(other.substr(1, 2), hashed.substr(1, 2));
    EXPECT_TRUE(password::Matches(other, "pw"));
    std::string mangled = hashed;
    mangled[1] = 'x';
    EXPECT_FALSE(password::Matches(mangled, "pw"));
    // A hash cut short is turned down; it must not fall back to being compared as a plain
    // password.
    EXPECT_FALSE(password::Matches(hashed.substr(0, 30), "pw"));
    // A stored cost beyond the moderate level (3 passes, 256 MiB) is damage, not work: a
    // damaged list asked for 9 passes over 32 GiB at each logon.
    for (const char* cost : {"4I", "3T", "9Z"}) {
        std::string costly = hashed;
        costly.replace(1, 2, cost);
        EXPECT_FALSE(password::Matches(costly, "pw")) << cost;
    }
    // The same limit holds when the cost is set, so no hash can be made that Matches would later
    // refuse for its cost.
    EXPECT_THROW(password::SetCost({9, std::size_t{1} << 35}), std::invalid_argument);
    // Stored through a user record and read back, the field still matches.
    auto rec = NewUserRecord("Anna", hashed, 0, DefaultRights());
    EXPECT_TRUE(password::Matches(User(rec).PasswordField(), "pw"));
}

} // namespace
} // namespace kalmora
