// "ConnDef.dat": records byte for byte, the image and its operations, the search order, the
// conversion of the older record size and files of a foreign size.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/ConnDefFile.h"
#include "engine/SideFiles.h"
#include "test_fileio_fixture.h"

namespace kalmora::test {
namespace {

std::string bytesOf(const TConnectionDefault& r) { return std::string(reinterpret_cast<const char*>(r.data()), r.size()); }

TConnectionDefault Record(const std::string& name, const std::string& user, std::uint8_t options = 0) {
    TConnectionDefault r = NewConnectionDefault(name, user);
    auto v = ConnDef(r);
    v.SetTariffFile("PHONE.T02");
    v.SetZone("&City");
    v.SetOptions(options);
    return r;
}

class ConnDefTest : public FileIOTest {
protected:
    std::string fileBytes() const { return readAll("ConnDef.dat"); }
};

TEST_F(ConnDefTest, RecordFieldsSitAtTheirOffsets) {
    TConnectionDefault r = NewConnectionDefault("0191011 - T-Online", "anna");
    auto v = ConnDef(r);
    v.SetLeadTime(12);
    v.SetTariffFile("PHONE.T02");
    v.SetZone("Fern");
    v.SetOptions(0x40 | 0x04);
    v.SetRabatt(0.1);
    v.SetMinutes(600);
    v.SetTenPlusActive(true);
    v.SetSofortrabattActive(true);
    v.SetWDRabatt(0.25);
    v.SetWERabatt(0.5);
    v.SetFDRabatt(0.75);
    v.SetNeverRecord(true);
    v.SetProviderIndex(3);
    v.SetProviderName("Müller-Net");
    v.SetCategory(7);

    const std::string b = bytesOf(r);
    auto text = [&](std::size_t off) { return std::string(b.c_str() + off); };
    auto f64 = [&](std::size_t off) {
        double d;
        std::memcpy(&d, b.data() + off, 8);
        return d;
    };
    auto i32 = [&](std::size_t off) {
        std::int32_t i;
        std::memcpy(&i, b.data() + off, 4);
        return i;
    };
    EXPECT_EQ(text(0), "0191011 - T-Online");
    EXPECT_EQ(i32(160), 12);
    EXPECT_EQ(text(164), "PHONE.T02");
    EXPECT_EQ(text(315), "Fern");
    EXPECT_EQ(static_cast<std::uint8_t>(b[416]), 0x44);
    EXPECT_EQ(f64(417), 0.1);
    EXPECT_EQ(f64(425), 600);
    EXPECT_EQ(b[433], 1);
    EXPECT_EQ(b[434], 1);
    EXPECT_EQ(f64(435), 0.25);
    EXPECT_EQ(f64(443), 0.5);
    EXPECT_EQ(f64(451), 0.75);
    EXPECT_EQ(text(459), "anna");
    EXPECT_EQ(b[588], 1);
    EXPECT_EQ(i32(589), 3);
    EXPECT_EQ(text(593), "M\xFCller-Net"); // Windows-1252 in the file
    EXPECT_EQ(b[737], 7);
    EXPECT_EQ(b.substr(738), std::string(585, '\0'));

    // A new record has no own lead time and no provider.
    TConnectionDefault fresh = NewConnectionDefault("x", "");
    EXPECT_EQ(ConnDef(fresh).LeadTime(), static_cast<std::int32_t>(0x80000001u));
    EXPECT_EQ(ConnDef(fresh).ProviderIndex(), -1);
}

TEST_F(ConnDefTest, AddedRecordsAreStoredByteForByteWithTheClearedBlockZero) {
    TConnectionDefault a = Record("Office", "anna", 0x08);
    TConnectionDefault b = Record("Home - ISDN", "", 0x80);
    // Bytes 738..1020 are cleared by the add; the rest of the reserved block is kept.
    TConnectionDefault dirty = b;
    std::fill(dirty.begin() + 738, dirty.begin() + 1021, 0xAB);
    dirty[1300] = 0x5A;
    TConnectionDefault expectedB = b;
    expectedB[1300] = 0x5A;

    EXPECT_EQ(io->AddConnectionDefault(a), 0);
    EXPECT_EQ(io->AddConnectionDefault(dirty), 1);
    EXPECT_EQ(fileBytes(), bytesOf(a) + bytesOf(expectedB));
    EXPECT_EQ(fileBytes().size(), 2646u);

    TConnectionDefault back{};
    ASSERT_TRUE(io->ReadConnectionDefault(1, back));
    EXPECT_EQ(back, expectedB);
    EXPECT_FALSE(io->ReadConnectionDefault(2, back));
    EXPECT_FALSE(io->ReadConnectionDefault(-1, back));

    // Change and delete rewrite the whole file.
    TConnectionDefault changed = Record("Office", "anna", 0x01);
    io->ChangeConnectionDefault(0, changed);
    EXPECT_EQ(fileBytes(), bytesOf(changed) + bytesOf(expectedB));
    EXPECT_TRUE(io->DeleteConnectionDefault(0));
    EXPECT_EQ(fileBytes(), bytesOf(expectedB));
}

TEST_F(ConnDefTest, AnIndexOutsideTheRecordsChangesNothing) {
    for (int i = 0; i < 5; ++i) io->AddConnectionDefault(Record("C" + std::to_string(i), "anna"));
    const std::string before = fileBytes();
    messages.expect("Konnte zu ändernden Verbindungseintrag nicht finden!");
    io->ChangeConnectionDefault(5, Record("X", "anna"));
    messages.expect("Konnte zu löschenden Verbindungseintrag nicht finden!");
    EXPECT_FALSE(io->DeleteConnectionDefault(5));
    EXPECT_EQ(fileBytes(), before);
}

TEST_F(ConnDefTest, TheImageFollowsAFileWhoseSizeChanged) {
    io->AddConnectionDefault(Record("Office", "anna"));
    EXPECT_EQ(io->ConnectionDefaultCount(), 1);
    // Another instance appends a record.
    writeAll("ConnDef.dat", fileBytes() + bytesOf(Record("Home", "bert")));
    TConnectionDefault r{};
    ASSERT_TRUE(io->ReadConnectionDefault(1, r));
    EXPECT_EQ(ConnDef(r).Name(), "Home");
    // A missing file is created empty.
    std::filesystem::remove(file("ConnDef.dat"));
    EXPECT_EQ(io->ConnectionDefaultCount(), 0);
    EXPECT_TRUE(std::filesystem::exists(file("ConnDef.dat")));
}

// A folder at the file's name is refused as a planted link is: told once, the image stays empty,
// nothing is written (a new entry says it could not be written), the folder stays.
TEST_F(ConnDefTest, AFolderAtTheFilesNameLeavesTheImageEmptyAndIsToldOnce) {
    std::filesystem::create_directory(file("ConnDef.dat"));
    messages.expect("ConnDef.dat“ wird nicht verwendet: an ihrer Stelle steht ein Ordner");
    EXPECT_EQ(io->ConnectionDefaultCount(), 0);
    messages.expect("ConnDef.dat nicht zum Schreiben öffnen!");
    EXPECT_EQ(io->AddConnectionDefault(Record("Office", "anna")), -1);
    EXPECT_EQ(io->ConnectionDefaultCount(), 0);
    EXPECT_EQ(messages.shown.size(), 2u);
    EXPECT_TRUE(std::filesystem::is_directory(file("ConnDef.dat")));
}

TEST_F(ConnDefTest, ATruncatedFileKeepsItsWholeRecordsAndAFullFieldReadsCut) {
    TConnectionDefault a = Record("Office", "anna");
    // A text field without terminator (an oversized text written by a foreign program).
    std::fill(a.begin(), a.begin() + 160, 'N');
    std::fill(a.begin() + 459, a.begin() + 459 + 129, 'U');
    writeAll("ConnDef.dat", bytesOf(a) + bytesOf(Record("Home", "anna")).substr(0, 700));

    EXPECT_EQ(io->ConnectionDefaultCount(), 1);
    TConnectionDefault back{};
    ASSERT_TRUE(io->ReadConnectionDefault(0, back));
    EXPECT_EQ(ConnDef(back).Name(), std::string(159, 'N'));
    EXPECT_EQ(ConnDef(back).User(), std::string(128, 'U'));
    EXPECT_FALSE(io->ReadConnectionDefault(1, back));

    // The next record goes behind the whole ones; the cut-off bytes are not a record.
    EXPECT_EQ(io->AddConnectionDefault(Record("Net", "anna")), 1);
    EXPECT_EQ(fileBytes().size(), 2 * ConnDefRecordSize);
}

struct FindCase {
    const char* name;
    const char* user;
    bool prefix;
    int expected; // index of the record found, -1 none
};

TEST_F(ConnDefTest, FindFollowsTheMatchingOrder) {
    const std::vector<std::pair<const char*, const char*>> records = {
        {"Office", "A"},      // 0
        {"Home - ISDN", "A"}, // 1
        {"Shared", ""},       // 2
        {"Office", "B"},      // 3
        {"Net-DSL", "A"},     // 4
        {"Home", "B"},        // 5
    };
    for (auto [n, u] : records) io->AddConnectionDefault(Record(n, u));

    const FindCase cases[] = {
        {"Office", "A", false, 0},
        {"Office", "B", false, 3},
        {"Office", "", false, 0},               // empty user: the first of that name
        {"Shared", "A", true, -1},              // a record without user matches only an empty user
        {"Shared", "", false, 2},
        {"office", "A", true, -1},              // names compared with regard to case
        {"Office - ISDN 2", "A", false, 0},     // pass 2: cut before " - "
        {"Office - a - b", "B", false, 3},      // cut before the first " - "
        {"Home - ISDN 2", "A", false, -1},      // pass 2 gives Home, of another user
        {"Home - ISDN 2", "A", true, 1},        // pass 3: Home followed by " - "
        {"Home", "A", false, -1},               // no prefix without the flag
        {"Home", "A", true, 1},
        {"Net", "A", true, 4},                  // prefix followed by "-"
        {"Net", "A", false, -1},
        {"Home - ISDN", "A", false, 1},         // exact first
        {"Unknown", "A", true, -1},
    };
    for (const auto& c : cases) {
        TConnectionDefault buf = NewConnectionDefault(c.name, c.user);
        std::int32_t index = 99;
        const bool found = io->FindConnectionDefault(index, buf, c.prefix);
        EXPECT_EQ(found, c.expected >= 0) << c.name << " / " << c.user;
        EXPECT_EQ(index, c.expected) << c.name << " / " << c.user;
        if (found) {
            TConnectionDefault stored{};
            io->ReadConnectionDefault(index, stored);
            EXPECT_EQ(buf, stored) << "the buffer holds the record found";
        }
    }
}

// An old record: name, tariff file, zone, options, the 42 setting bytes, user, never-record;
// everything behind 585 filled with noise that must not be carried over.
TOldConnectionDefault OldRecord(const std::string& name, const std::string& user, std::uint8_t options) {
    TOldConnectionDefault r{};
    std::span<std::uint8_t> s(r);
    bytes::setZText(s, 0, 160, name);
    bytes::setZText(s, 160, 151, "PHONE.T04");
    bytes::setZText(s, 311, 101, "Fern");
    r[412] = options;
    for (std::size_t i = 0; i < 42; ++i) r[413 + i] = static_cast<std::uint8_t>(i + 1);
    bytes::setZText(s, 455, 129, user);
    r[584] = 1;
    std::fill(r.begin() + 585, r.end(), 0xEE);
    return r;
}

TEST_F(ConnDefTest, ConversionFromTheOlderRecordSize) {
    const auto a = OldRecord("Office", "Anna", 0x40 | 0x08);
    const auto b = OldRecord("Home", "bert", 0x40);
    writeAll("ConnDef.dat", std::string(reinterpret_cast<const char*>(a.data()), a.size()) +
                                std::string(reinterpret_cast<const char*>(b.data()), b.size()));
    ASSERT_EQ(fileBytes().size(), 2348u);

    // The older version's provider settings: Anna (key in other case) with a known provider.
    io->LoadOldProviderSettings = [](TOwningStringList<TProviderForOneUser2x>& list) {
        auto s = std::make_unique<TProviderForOneUser2x>();
        s->ProviderName = "Müller-Net";
        s->ISDNDouble = false;
        s->UsePhonePeriods = true;
        s->FillDay = 15;
        list.Add("ANNA", std::move(s));
    };
    std::vector<std::unique_ptr<TUserProviderEntry>> appended;
    ConnDefProviderLookup lookup;
    lookup.IndexOfProvider = [](const std::string& n) { return n == "Müller-Net" ? 2 : -1; };
    lookup.GetProviderName = [](int i) { return i == 2 ? std::string("Müller-Net") : std::string("n/a"); };
    lookup.HasUserProvider = [](const std::string&, int) { return false; };
    lookup.AppendUserProvider = [&](std::unique_ptr<TUserProviderEntry> e) { appended.push_back(std::move(e)); };

    io->ConvertConnDefFile(lookup);

    const std::string after = fileBytes();
    ASSERT_EQ(after.size(), 2646u);
    TConnectionDefault first{};
    std::copy_n(after.data(), ConnDefRecordSize, first.begin());
    // Name, tariff file, zone, options, settings block, user and never-record moved byte for byte.
    EXPECT_EQ(after.substr(0, 160), std::string(reinterpret_cast<const char*>(a.data()), 160));
    EXPECT_EQ(after.substr(164, 151), std::string(reinterpret_cast<const char*>(a.data()) + 160, 151));
    EXPECT_EQ(after.substr(315, 101), std::string(reinterpret_cast<const char*>(a.data()) + 311, 101));
    EXPECT_EQ(after.substr(416, 1 + 42), std::string(reinterpret_cast<const char*>(a.data()) + 412, 1 + 42));
    EXPECT_EQ(after.substr(459, 129), std::string(reinterpret_cast<const char*>(a.data()) + 455, 129));
    EXPECT_EQ(after[588], 1);
    EXPECT_EQ(ConnDef(first).LeadTime(), kNoOwnLeadTime);
    EXPECT_EQ(ConnDef(first).ProviderIndex(), 2);
    EXPECT_EQ(ConnDef(first).ProviderName(), "Müller-Net");
    EXPECT_EQ(ConnDef(first).Category(), 0);
    EXPECT_EQ(after.substr(738, 585), std::string(585, '\0'));

    // bert has no old provider settings: no provider.
    TConnectionDefault second{};
    std::copy_n(after.data() + ConnDefRecordSize, ConnDefRecordSize, second.begin());
    EXPECT_EQ(ConnDef(second).Name(), "Home");
    EXPECT_EQ(ConnDef(second).ProviderIndex(), -1);
    EXPECT_EQ(ConnDef(second).ProviderName(), "");

    // Anna got her provider entry from the old settings.
    ASSERT_EQ(appended.size(), 1u);
    EXPECT_EQ(appended[0]->UserName, "Anna");
    EXPECT_EQ(appended[0]->ProviderName, "Müller-Net");
    EXPECT_EQ(appended[0]->ProviderIndex, 2);
    EXPECT_EQ(appended[0]->EntryNo, -1);
    EXPECT_EQ(appended[0]->FollowBillingPeriods, 1);
    EXPECT_EQ(appended[0]->RefillDay, 15);
    EXPECT_EQ(appended[0]->DoubleWhenBundled, 0);
    EXPECT_TRUE(appended[0]->FreeHoursAssigned);
}

TEST_F(ConnDefTest, ConversionOfAnUnknownProviderKeepsTheRecordWithoutProvider) {
    TOwningStringList<TProviderForOneUser2x> settings;
    auto s = std::make_unique<TProviderForOneUser2x>();
    s->ProviderName = "Gone";
    ConnDefProviderLookup lookup;
    bool appended = false;
    lookup.IndexOfProvider = [](const std::string&) { return -1; };
    lookup.GetProviderName = [](int) { return std::string("n/a"); };
    lookup.HasUserProvider = [](const std::string&, int) { return false; };
    lookup.AppendUserProvider = [&](std::unique_ptr<TUserProviderEntry>) { appended = true; };
    const auto old = OldRecord("Office", "anna", 0x40);
    const TConnectionDefault r = ConvertOldConnectionDefault(old, s.get(), lookup);
    EXPECT_EQ(ConnDef(r).ProviderIndex(), -1);
    EXPECT_EQ(ConnDef(r).ProviderName(), "n/a");
    EXPECT_FALSE(appended);
}

} // namespace
} // namespace kalmora::test

namespace kalmora::test {
namespace {

// Two programs on one data folder (a folder shared with the group), each with its own image of
// the file: a change is made to what the file holds when it is written, so neither puts back
// what the other changed meanwhile.
TEST_F(ConnDefTest, TwoProgramsOnOneFolderKeepEachOthersChanges) {
    auto other = std::make_unique<TestFileIO>(ini, services);
    ASSERT_EQ(io->AddConnectionDefault(Record("Office", "anna")), 0);
    EXPECT_EQ(other->ConnectionDefaultCount(), 1);
    ASSERT_EQ(other->AddConnectionDefault(Record("Home", "bert")), 1);
    EXPECT_EQ(io->ConnectionDefaultCount(), 2);

    // Each changes its own record; the sizes stay, so neither image would be read again by size.
    ASSERT_TRUE(io->ChangeConnectionDefault(0, Record("Office", "anna", conndef::OptHoliday)));
    ASSERT_TRUE(other->ChangeConnectionDefault(1, Record("Home", "bert", conndef::OptCityPlus)));
    EXPECT_EQ(fileBytes(), bytesOf(Record("Office", "anna", conndef::OptHoliday)) +
                               bytesOf(Record("Home", "bert", conndef::OptCityPlus)));

    // One removes its record; the other changes its own, which has moved up meanwhile.
    ASSERT_TRUE(io->DeleteConnectionDefault(0));
    ASSERT_TRUE(other->ChangeConnectionDefault(1, Record("Home", "bert", conndef::OptIgnore)));
    EXPECT_EQ(fileBytes(), bytesOf(Record("Home", "bert", conndef::OptIgnore)));
    TConnectionDefault seen{};
    ASSERT_TRUE(io->ReadConnectionDefault(0, seen));
    EXPECT_EQ(ConnDef(seen).Options(), conndef::OptIgnore) << "the image follows a file changed in place";

    // A record the other program removed is not changed back into the file: told, nothing written.
    ASSERT_TRUE(other->DeleteConnectionDefault(0));
    messages.expect("Konnte zu ändernden Verbindungseintrag nicht finden!");
    EXPECT_FALSE(io->ChangeConnectionDefault(0, Record("Home", "bert")));
    EXPECT_EQ(fileBytes(), "");
    EXPECT_EQ(io->ConnectionDefaultCount(), 0);
}

} // namespace
} // namespace kalmora::test
