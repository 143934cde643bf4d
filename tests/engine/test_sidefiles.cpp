/*
 * Checks how connection programs, categories and provider entries are stored in ConnApps.dat,
 * Cats.dat and Provider.dat, and then how the category list hands out ids in memory. Helpers
 * assemble file images byte by byte; a test writes such an image to its data folder, loads it,
 * compares the fields, and where a round trip is tested saves the list and compares the bytes
 * again. Cut-off, lying and unreadable files go the same way, with the expected messages scripted
 * before the call that shows them. The images are built independently of the writers, so a change
 * of the layout on either side shows up as a difference.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "engine/SideFiles.h"
#include "platform/ByteRecord.h"
#include "platform/Paths.h"
#include "support/Fakes.h"
#include "support/TempDirs.h"

namespace kalmora {
namespace {

using namespace sidefiles;

// Low byte first: 4000 is 0x0FA0 and becomes the bytes A0 0F.
std::string le16(std::uint16_t v) { return {char(v & 0xFF), char(v >> 8)}; }
// The value is set through the same byte helper the program has, into a string that must already
// be four bytes long.
std::string le32(std::int32_t v) {
    std::string s(4, '\0');
    bytes::setI32(std::span<std::uint8_t>(reinterpret_cast<std::uint8_t*>(s.data()), 4), 0, v);
    return s;
}
// A text is its 16-bit byte count followed by the bytes, without a terminator, so an empty text is
// two zero bytes.
std::string lenText(std::string_view t) { return le16(static_cast<std::uint16_t>(t.size())) + std::string(t); }
// One program as ConnApps.dat holds it: two counted texts, a 32-bit show value, then one byte each
// for close and phase. The last two are passed as numbers, so 1 means the byte 01 and not the
// digit.
std::string program(std::string_view path, std::string_view params, std::int32_t show, char close, char phase) {
    return lenText(path) + lenText(params) + le32(show) + std::string{close, phase};
}

// The stream is a temporary that is closed at the end of the statement, so the bytes are in the
// file before a loader opens it.
void writeFile(const std::filesystem::path& p, const std::string& bytes) {
    std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
}

// gtest makes a new object for each test, and with it a new set of folders, so no test sees the
// files of another. read() expects the file to exist.
class SideFilesTest : public ::testing::Test {
protected:
    test::TempDirs dirs;
    std::filesystem::path dir() const { return dirs.data; }
    std::string read(const char* name) const { return *paths::readFile(dir() / name); }
};

// ---- ConnApps.dat ----

std::string connAppsFixture() {
    // A block is a name, a 16-bit program count and that many programs. The empty block is only a
    // zero name length: no count follows it, or the 5 that starts "Modem" would be taken for one.
    // The second DSL block is there to show which one a load picks and whether a save removes
    // both.
    return lenText("DSL") + le16(2) + program("/usr/bin/mail", "-x", 1, 1, 1) + program("/bin/true", "", 7, 0, 2) +
           le16(0) + // an empty block
           lenText("Modem") + le16(1) + program("/bin/echo", "hi", 0, 0, 1) +
           lenText("DSL") + le16(1) + program("/second", "", 0, 0, 1); // a second block of the same name
}

// Filter 0 takes programs of both phases, 1 and 2 only those of that phase. A program that is
// filtered out keeps its place with an empty path, so the positions in the list do not shift and
// the size stays 2.
TEST_F(SideFilesTest, ConnectionAppsLoadWithPhaseFilter) {
    writeFile(dir() / "ConnApps.dat", connAppsFixture());
    struct Case {
        int filter;
        const char* first;
        const char* second;
    } cases[] = {{0, "/usr/bin/mail", "/bin/true"}, {1, "/usr/bin/mail", ""}, {2, "", "/bin/true"}};
    for (const auto& c : cases) {
        TConnectionSpecificApps rec;
        LoadConnectionApps(dir(), "DSL", c.filter, rec);
        EXPECT_EQ(rec.ConnectionName, "DSL");
        ASSERT_EQ(rec.Apps.size(), 2u) << c.filter; // the first block of the name
        EXPECT_EQ(rec.Apps[0].Program, c.first);
        EXPECT_EQ(rec.Apps[1].Program, c.second);
    }
    TConnectionSpecificApps rec;
    LoadConnectionApps(dir(), "DSL", 0, rec);
    EXPECT_EQ(rec.Apps[0].Params, "-x");
    EXPECT_EQ(rec.Apps[0].ShowCmd, 1);
    EXPECT_TRUE(rec.Apps[0].CloseApp);
    EXPECT_EQ(rec.Apps[1].ShowCmd, 7);
    EXPECT_EQ(rec.Apps[1].Phase, 2);

    // rec still holds the programs of DSL here. A name that is not found must clear them and take
    // over the asked name, or the caller would go on with the programs of another connection.
    LoadConnectionApps(dir(), "dsl", 0, rec); // names compare with regard to case
    EXPECT_EQ(rec.ConnectionName, "dsl");
    EXPECT_TRUE(rec.Apps.empty());
}

// Saving rewrites the whole file: both DSL blocks and the empty block go, Modem keeps its bytes,
// and the new block comes last. Replacing only the first DSL block would bring the second one to
// light at the next load.
TEST_F(SideFilesTest, ConnectionAppsSaveDropsBlocksOfTheNameAndAppends) {
    writeFile(dir() / "ConnApps.dat", connAppsFixture());
    TConnectionSpecificApps rec{"DSL", {{"/new", "a b", 3, true, 2}}};
    ASSERT_TRUE(SaveConnectionApps(dir(), rec, nullptr));
    EXPECT_EQ(read("ConnApps.dat"), lenText("Modem") + le16(1) + program("/bin/echo", "hi", 0, 0, 1) + lenText("DSL") +
                                        le16(1) + program("/new", "a b", 3, 1, 2));

    ASSERT_TRUE(SaveConnectionApps(dir(), {"DSL", {}}, nullptr)); // no programs: the block goes
    EXPECT_EQ(read("ConnApps.dat"), lenText("Modem") + le16(1) + program("/bin/echo", "hi", 0, 0, 1));
}

// Parsing stops at the first thing that cannot fit and returns the whole blocks before it. Counts
// and lengths come from the file and must be held against the bytes left before they are used.
TEST_F(SideFilesTest, ConnectionAppsDamagedCounts) {
    bool damaged = false;
    // a program count far beyond the file
    auto blocks = ParseConnectionApps(lenText("A") + le16(1) + program("/x", "", 0, 0, 1) + lenText("B") + le16(60000),
                                      &damaged);
    // B announces 60000 programs and the file ends right there, so A remains and B is dropped.
    EXPECT_TRUE(damaged);
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0].ConnectionName, "A");
    // a path length beyond the file
    blocks = ParseConnectionApps(lenText("A") + le16(1) + le16(500) + "/x", &damaged);
    // The path claims 500 bytes where 2 follow. The program is incomplete, so its block A is not
    // returned either.
    EXPECT_TRUE(damaged);
    EXPECT_TRUE(blocks.empty());
}

// ---- Cats.dat ----

TEST_F(SideFilesTest, CategoriesRoundTripAtTheirOffsets) {
    // A record is the id byte, two counted texts, four bytes the list carries along in Kept, and
    // 48 more bytes. The four bytes can be a literal because none of them is zero; in rec2 a
    // literal would end at its first zero, hence the counted string.
    std::string rec = std::string{char(4)} + lenText("Arbeit") + lenText("Dienstlich") + "\x01\x02\x03\x04" +
                      std::string(48, '\0');
    std::string rec2 = std::string{char(9)} + lenText("Privat") + lenText("") + std::string(4, '\0') + std::string(48, '\0');
    writeFile(dir() / "Cats.dat", rec + rec2);
    TCategoryList list;
    LoadCategories(dir(), list);
    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(list.Items(0).id, 4);
    EXPECT_EQ(list.Items(0).Name, "Arbeit");
    EXPECT_EQ(list.Items(0).Description, "Dienstlich");
    EXPECT_EQ(list.Items(0).Kept, (std::array<std::uint8_t, 4>{1, 2, 3, 4}));
    EXPECT_EQ(list.Items(1).id, 9);

    // The bytes must come out unchanged, including the four in Kept, which the program would
    // otherwise lose by loading and saving.
    ASSERT_TRUE(SaveCategories(dir(), list, nullptr));
    EXPECT_EQ(read("Cats.dat"), rec + rec2);

    // The second record claims a name of 4000 bytes and has one. The load replaces the two entries
    // from before with the one whole record, and does not keep a half-read category.
    writeFile(dir() / "Cats.dat", rec + std::string{char(5)} + le16(4000) + "x"); // a damaged second record
    LoadCategories(dir(), list);
    EXPECT_EQ(list.Count(), 1);
}

// The defaults stand at the definition further down, since C++ allows a default argument only once
// in a scope. Calls above the definition must therefore pass all three values.
std::string providerEntryFixture(std::int32_t userLen, std::int32_t years, std::int32_t declared); // below

// What could be read from a damaged file is written to a new one, and the old bytes stay beside it
// under another name. Without that, the first save after a damaged load would destroy whatever a
// person could still recover.
TEST_F(SideFilesTest, ADamagedFileIsReportedAndKeptAsideWhenItIsWrittenAnew) {
    // The 52 zero bytes are the four kept ones and the 48 that end a record.
    const std::string cat = std::string{char(4)} + lenText("Arbeit") + lenText("") + std::string(52, '\0');
    const std::string apps = lenText("DSL") + le16(1) + program("/usr/bin/mail", "", 1, 0, 1);
    const std::string provider = providerEntryFixture(129, 1, -2);
    TCategoryList cats;
    TUserProviderList providers;
    struct Case {
        const char* file;
        std::string bytes;  // a whole first record, then a damaged one
        std::function<void(test::ScriptedMessages&)> load; // may be empty
        std::function<bool(test::ScriptedMessages&)> save;
    };
    // The lambdas share cats and providers by reference, so each save writes the list its own load
    // has just filled. The load must run first.
    const std::vector<Case> cases = {
        {"Cats.dat", cat + std::string{char(5)} + le16(4000) + "x",
         [&](test::ScriptedMessages& m) {
             m.expect("Beim Lesen der Datei Cats.dat trat ein Fehler auf");
             EXPECT_FALSE(LoadCategories(dir(), cats, &m));
             EXPECT_EQ(cats.Count(), 1);
         },
         [&](test::ScriptedMessages& m) { return SaveCategories(dir(), cats, &m); }},
        {"ConnApps.dat", apps + lenText("Modem") + le16(3) + "xy", {},
         [&](test::ScriptedMessages& m) {
             // There is no separate load here because this save reads the file itself to keep the
             // other blocks. Modem announces three programs, but "xy" read as a path length is
             // 31096 with nothing after it. ISDN is a new name, so the readable DSL block stays in
             // front.
             TConnectionSpecificApps rec;
             rec.ConnectionName = "ISDN";
             rec.Apps.push_back({"/bin/true", "", 0, false, 1});
             return SaveConnectionApps(dir(), rec, &m);
         }},
        {"Provider.dat", provider + provider.substr(0, 300),
         [&](test::ScriptedMessages& m) {
             // The second entry is cut at 300 of its 790 bytes, just behind the share percentage.
             m.expect("Beim Lesen der Datei Provider.dat trat ein Fehler auf");
             EXPECT_FALSE(LoadUserProviders(dir(), providers, &m));
         },
         [&](test::ScriptedMessages& m) { return SaveUserProviders(dir(), providers, &m); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        writeFile(dir() / c.file, c.bytes);
        test::ScriptedMessages m;
        if (c.load) c.load(m);
        // Scripted only after the load, because this message belongs to the save; the load has
        // reported its own.
        m.expect(std::string("Die Datei ") + c.file + " war beschädigt.");
        EXPECT_TRUE(c.save(m));
        EXPECT_TRUE(m.done());
        // The three cases share one folder, so the search goes by the file name in front of the
        // suffix. Just one copy may exist, with the damaged bytes unchanged.
        std::vector<std::filesystem::path> aside;
        for (const auto& e : std::filesystem::directory_iterator(dir()))
            if (e.path().filename().string().starts_with(std::string(c.file) + ".defekt-")) aside.push_back(e.path());
        ASSERT_EQ(aside.size(), 1u);
        EXPECT_EQ(*paths::readFile(aside[0]), c.bytes);
        // The new file holds what could be read.
        EXPECT_EQ(read(c.file).substr(0, 5), c.bytes.substr(0, 5));
    }
}

// ---- Provider.dat ----

std::string providerEntryFixture(std::int32_t userLen = 129, std::int32_t years = 1, std::int32_t declared = -2) {
    // With declared at -2 the entry states the number of years it really holds; other values make
    // the count lie. The marker cannot be -1, as that is itself one of the damaged counts tested.
    std::string s;
    std::string user(129, '\0');
    user.replace(0, 4, "Anna");
    std::string prov(144, '\0');
    // Names sit in fixed fields of 129 and 144 bytes filled up with zeros. The literal is 15 bytes
    // long and replaces 15, so the field keeps its size.
    prov.replace(0, 15, "Arcor by Call \xFC"); // ü in Windows-1252
    s += le32(userLen) + user + le32(144) + prov;
    // In file order: provider index 2, entry number 0, billing periods on, refill day 15, doubling
    // off, sharing on, 50 percent. The zero byte is a counted string, because a literal "\0" would
    // append nothing.
    s += le32(2) + le32(0) + "\x01" + le32(15) + std::string(1, '\0') + "\x01" + le32(50);
    s += "\x0A\x0B\x0C\x0D" + std::string(48, '\x11');
    s += le32(declared == -2 ? years : declared);
    for (int i = 0; i < years; ++i) {
        // A year takes 386 bytes: the 16-bit year at 0, twelve 32-bit values at 2, twelve doubles
        // at 50 (2 + 48) and the reserved blocks from 146 (50 + 96). March has index 2, so its
        // cost lies at 50 + 16 = 66.
        std::string y(386, '\0');
        auto b = std::span<std::uint8_t>(reinterpret_cast<std::uint8_t*>(y.data()), y.size());
        bytes::setI16(b, 0, 2026);
        for (int m = 0; m < 12; ++m) bytes::setI32(b, 2 + 4 * m, m == 2 ? 3600 : -1);
        bytes::setDouble(b, 50 + 8 * 2, 4.25);
        y[146] = 0x22; // first reserved block
        s += y;
    }
    s += std::string(48, '\x33');
    return s;
}

// The entry is written twice to show that the reader ends the first one exactly at its last byte.
// One byte too many or too few would spoil the second.
TEST_F(SideFilesTest, ProviderEntriesRoundTripAtTheirOffsets) {
    std::string bytes = providerEntryFixture();
    ASSERT_EQ(bytes.size(), 4 + 129 + 4 + 144 + 4 + 4 + 1 + 4 + 1 + 1 + 4 + 4 + 48 + 4 + 386 + 48u);
    writeFile(dir() / "Provider.dat", bytes + bytes);
    TUserProviderList list;
    ASSERT_TRUE(LoadUserProviders(dir(), list, nullptr));
    ASSERT_EQ(list.size(), 2u);
    const auto& e = *list[0];
    EXPECT_EQ(e.UserName, "Anna");
    // The file holds the single byte FC; in memory the name is UTF-8, and saving has to turn it
    // back for the bytes to match.
    EXPECT_EQ(e.ProviderName, "Arcor by Call ü");
    EXPECT_EQ(e.ProviderIndex, 2);
    EXPECT_EQ(e.EntryNo, 0);
    EXPECT_EQ(e.FollowBillingPeriods, 1);
    EXPECT_EQ(e.RefillDay, 15);
    EXPECT_EQ(e.DoubleWhenBundled, 0);
    EXPECT_EQ(e.ShareActive, 1);
    EXPECT_EQ(e.SharePercent, 50);
    EXPECT_EQ(e.SingleBytes, (std::array<std::uint8_t, 4>{10, 11, 12, 13}));
    ASSERT_EQ(e.Years.size(), 1u);
    EXPECT_EQ(e.Years[0].Year, 2026);
    EXPECT_EQ(e.Years[0].FreeLeft[2], 3600);
    EXPECT_EQ(e.Years[0].FreeLeft[0], -1);
    EXPECT_EQ(e.Years[0].MonthCosts[2], 4.25);
    EXPECT_EQ(e.Years[0].Reserved[0][0], 0x22);
    EXPECT_EQ(e.Block2[47], 0x33);

    // The flag lives only in memory: setting it must change no byte of the file, and a new load
    // starts with it off.
    list[0]->FreeHoursAssigned = true; // not stored
    ASSERT_TRUE(SaveUserProviders(dir(), list, nullptr));
    EXPECT_EQ(read("Provider.dat"), bytes + bytes);
    ASSERT_TRUE(LoadUserProviders(dir(), list, nullptr));
    EXPECT_FALSE(list[0]->FreeHoursAssigned);
}

// A missing file is no error. The old entry in the list must go, and an empty file is left behind.
TEST_F(SideFilesTest, ProviderFileMissingIsCreatedEmpty) {
    TUserProviderList list;
    list.push_back(std::make_unique<TUserProviderEntry>());
    ASSERT_TRUE(LoadUserProviders(dir(), list, nullptr));
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(read("Provider.dat"), "");
}

// Unlike the other two files, an entry that breaks off stays in the list. A count of 1000000 years
// would need 386000000 bytes, so it has to be refused before room is made for it.
TEST_F(SideFilesTest, ProviderFileDamaged) {
    struct Case {
        const char* what;
        std::string bytes;
        std::size_t entries;
    } cases[] = {
        {"first length prefix 200", providerEntryFixture(200), 1},
        {"year count beyond the file", providerEntryFixture() + providerEntryFixture(129, 1, 1000000), 2},
        {"negative year count", providerEntryFixture(129, 0, -1), 1},
        {"half-written second entry", providerEntryFixture() + providerEntryFixture().substr(0, 300), 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        writeFile(dir() / "Provider.dat", c.bytes);
        test::ScriptedMessages msgs;
        msgs.expect("Beim Lesen der Datei Provider.dat trat ein Fehler auf");
        TUserProviderList list;
        EXPECT_FALSE(LoadUserProviders(dir(), list, &msgs));
        EXPECT_EQ(list.size(), c.entries); // the entries read so far, the last possibly incomplete
        EXPECT_TRUE(msgs.done());
    }
}

// A folder at the file's name exists but cannot be read. The save must then give up, since it
// cannot know the other blocks and would drop them by writing a new file. The inner folder x shows
// at the end that nothing was cleared away.
TEST_F(SideFilesTest, ConnectionAppsThatCannotBeReadAreNotWrittenAnew) {
    std::filesystem::create_directories(dir() / "ConnApps.dat" / "x"); // there, but no readable file
    test::ScriptedMessages msgs;
    msgs.expect("Beim Lesen der Datei ConnApps.dat trat ein Fehler auf");
    EXPECT_FALSE(SaveConnectionApps(dir(), {"X", {{"/x", "", 0, false, 1}}}, &msgs));
    EXPECT_TRUE(msgs.done());
    EXPECT_TRUE(std::filesystem::exists(dir() / "ConnApps.dat" / "x"));

    // The loaders take such a file as unreadable: no programs, no categories, a damaged Provider.dat.
    TConnectionSpecificApps apps{"untouched", {}};
    // An unreadable file leaves the record as it was, whereas a name missing from a readable file
    // clears it.
    LoadConnectionApps(dir(), "X", 0, apps);
    EXPECT_EQ(apps.ConnectionName, "untouched");
    std::filesystem::create_directories(dir() / "Cats.dat" / "x");
    TCategoryList cats;
    LoadCategories(dir(), cats);
    EXPECT_EQ(cats.Count(), 0);
    std::filesystem::create_directories(dir() / "Provider.dat" / "x");
    msgs.expect("Beim Lesen der Datei Provider.dat trat ein Fehler auf");
    TUserProviderList list;
    EXPECT_FALSE(LoadUserProviders(dir(), list, &msgs));
    EXPECT_TRUE(msgs.done());
}

// With no folder the files cannot be created. For ConnApps.dat the message is about creating and
// not reading, because a file that is absent counts as one without blocks.
TEST_F(SideFilesTest, WriteErrorsAreReported) {
    auto missing = dirs.root / "no-such-folder";
    test::ScriptedMessages msgs;
    msgs.expect("Beim Erstellen der Datei Cats.dat trat ein Fehler auf");
    msgs.expect("Beim Erstellen der Datei ConnApps.dat trat ein Fehler auf");
    msgs.expect("Beim Erstellen der Datei Provider.dat trat ein Fehler auf");
    TCategoryList cats;
    EXPECT_FALSE(SaveCategories(missing, cats, &msgs));
    EXPECT_FALSE(SaveConnectionApps(missing, {"X", {{"/x", "", 0, false, 1}}}, &msgs));
    TUserProviderList list;
    EXPECT_FALSE(SaveUserProviders(missing, list, &msgs));
    EXPECT_TRUE(msgs.done());
}

} // namespace
} // namespace kalmora

namespace kalmora {
namespace {

// Ids and list positions are different things here. The gap at 3 shows how a free id is found, and
// the nines in Kept show what a change does to the bytes carried along.
TEST(Categories, SetGetAndNames) {
    TCategoryList list;
    for (std::uint8_t id : {1, 2, 4}) {
        TCategory c;
        c.id = id;
        c.Name = "K" + std::to_string(id);
        c.Kept = {9, 9, 9, 9};
        list.Add(c);
    }
    TCategory fresh;
    ASSERT_TRUE(sidefiles::SetCategory(list, fresh, "Neu", "Beschreibung"));
    EXPECT_EQ(fresh.id, 3); // the lowest free id
    EXPECT_EQ(sidefiles::GetCategoryName(list, 3), "Neu");

    TCategory existing;
    existing.id = 2;
    ASSERT_TRUE(sidefiles::SetCategory(list, existing, "Zwei", "geändert"));
    EXPECT_EQ(existing.id, 2);
    // GetCategory takes a position and GetCategoryName an id: position 1 holds id 2. Changing an
    // entry keeps its place.
    auto two = sidefiles::GetCategory(list, 1);
    EXPECT_EQ(two.Name, "Zwei");
    EXPECT_EQ(two.Description, "geändert");
    EXPECT_EQ(two.Kept, (std::array<std::uint8_t, 4>{})); // other bytes zero

    TCategory unknown;
    unknown.id = 77; // not in the list: added under a free id
    ASSERT_TRUE(sidefiles::SetCategory(list, unknown, "X", ""));
    // Ids 1 to 4 are taken by now, so the lowest free one is 5; the 77 asked for is not used.
    EXPECT_EQ(unknown.id, 5);

    // A position outside the list, negative ones included, gives an empty category with id 0, and
    // an id without an entry gives an empty name.
    EXPECT_EQ(sidefiles::GetCategory(list, 99).id, 0);
    EXPECT_EQ(sidefiles::GetCategory(list, -1).Name, "");
    EXPECT_EQ(sidefiles::GetCategoryName(list, 0), "");
    EXPECT_EQ(sidefiles::GetCategoryName(list, 200), "");
}

} // namespace
} // namespace kalmora
