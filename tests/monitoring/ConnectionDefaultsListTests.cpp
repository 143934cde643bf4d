// The connection-defaults list over the real file layer in a fresh data folder.
#include <gtest/gtest.h>

#include "engine/test_fileio_fixture.h"
#include "monitoring/ConnectionDefaultsList.h"
#include "support/FileSizeLimit.h"

namespace kalmora::test {
namespace {

// Sets four fields and leaves the rest at their defaults, so a test adds just what it is about.
// The user matters: a list opened for "anna" does not show an entry made for "bert".
ConnectionDefaultsEditorValues Values(const std::string& name, const std::string& user = "anna") {
    ConnectionDefaultsEditorValues v;
    v.Name = name;
    v.User = user;
    v.TariffFile = "PHONE.T02";
    v.Zone = "City";
    return v;
}

// Filled by position, so the order of the members of TUserDefAppContent counts here. Program and
// phase vary between the tests; the other values are fixed.
TUserDefAppContent App(const std::string& program, std::uint8_t phase) { return {program, "", 5, false, phase}; }

class DefaultsListTest : public FileIOTest {
protected:
    // Joins each row's name with its Index, the entry's number in the file. That number differs
    // from the row's position as soon as another user's entry stands before it.
    std::vector<std::string> names(const TConnectionDefaultsList& l) {
        std::vector<std::string> out;
        for (const auto& r : l.Rows) out.push_back(ConnDef(r.Entry).Name() + "@" + std::to_string(r.Index));
        return out;
    }
};

TEST(ConnectionDefaultsEntry, OptionTextOrderAndLeadTime) {
    auto v = Values("X");
    v.ProviderTicked = true;
    v.ProviderIndex = 2;
    v.ProviderName = "Müller-Net";
    v.CityWeekend = true;
    v.ISDNDouble = true;
    v.Discounts.RabatteActive = true;
    v.Discounts.SRACTIVE = true; // dropped: CityWeekend is ticked
    TConnectionDefault e = BuildConnectionDefault(v);
    // ConnDef works on the entry handed to it, so a change made through the temporary object stays
    // in e.
    ConnDef(e).SetNeverRecord(true);
    ConnDef(e).SetOptions(ConnDef(e).Options() | conndef::OptIgnore);
    // The order of the text is fixed and independent of the order in which the options were set:
    // the two set last come first here. RabatteActive shows up as "10plus".
    EXPECT_EQ(ConnectionOptionText(e), "keine Aufzeichnung, Ignorieren, Provider, CityWeekend, 10plus, ISDNx2");
    EXPECT_FALSE(ConnDef(e).SofortrabattActive());

    struct Case {
        bool own;
        std::int32_t lead, stored;
    };
    // An own lead time is limited to -90..90: 91 is stored as 90, -200 as -90. Without one the
    // typed 30 is dropped for kNoOwnLeadTime. An own 0 is a real value and must stay distinct from
    // that marker.
    for (const auto& c : std::vector<Case>{{false, 30, kNoOwnLeadTime}, {true, 0, 0}, {true, -90, -90},
                                           {true, 90, 90}, {true, 91, 90}, {true, -200, -90}}) {
        v.OwnLeadTime = c.own;
        v.LeadTime = c.lead;
        const TConnectionDefault built = BuildConnectionDefault(v);
        EXPECT_EQ(ConnDef(built).LeadTime(), c.stored) << c.lead;
        // The tick has no value of its own in this check: it must come back from the built entry,
        // also for an own lead time of 0.
        EXPECT_EQ(EditorValuesOf(BuildConnectionDefault(v)).OwnLeadTime, c.own);
    }
}

// "0191011" is the beginning of the existing "0191011 - T-Online", which is enough to refuse a new
// entry. The refusal has to come before any programs are written.
TEST_F(DefaultsListTest, NewRefusedByPrefixKeepsTheOtherEntrysPrograms) {
    TConnectionDefaultsList list(*io, &messages, "anna");
    auto a = Values("0191011 - T-Online");
    a.Apps = {App("/usr/bin/firefox", 1)};
    ASSERT_TRUE(list.AddNew(a));
    auto b = Values("0191011");
    b.Apps = {App("/usr/bin/evil", 1)};
    messages.expect("Eine Verbindung mit diesem Namen existiert bereits!");
    EXPECT_FALSE(list.AddNew(b));
    EXPECT_EQ(io->ConnectionDefaultCount(), 1);
    const auto apps = list.LoadApps("0191011 - T-Online");
    ASSERT_EQ(apps.size(), 1u);
    EXPECT_EQ(apps[0].Program, "/usr/bin/firefox");
    // Programs are looked up by the full name. A prefix search would return the firefox entry of
    // the longer name here.
    EXPECT_TRUE(list.LoadApps("0191011").empty());
}

TEST_F(DefaultsListTest, OnlyTheUsersEntriesAreListedAndDeleteRenumbers) {
    TConnectionDefaultsList bert(*io, &messages, "bert");
    // Bert's entry goes in first and takes number 0 in the shared file, so Anna's rows start at
    // Index 1.
    ASSERT_TRUE(bert.AddNew(Values("B", "bert")));
    TConnectionDefaultsList list(*io, &messages, "anna");
    ASSERT_TRUE(list.AddNew(Values("A1")));
    ASSERT_TRUE(list.AddNew(Values("A2")));
    ASSERT_TRUE(list.AddNew(Values("A3")));
    list.Fill();
    EXPECT_EQ(names(list), (std::vector<std::string>{"A1@1", "A2@2", "A3@3"}));
    // Delete takes the row, not the Index: row 0 is "A1" with Index 1, and Bert's entry 0 stays.
    // The entries behind it move up, so "A2" goes from 2 to 1, and the rows show this without
    // another Fill.
    ASSERT_TRUE(list.Delete(0));
    EXPECT_EQ(names(list), (std::vector<std::string>{"A2@1", "A3@2"}));
    list.ToggleIgnore(1);
    // Filling again reads the entries from the file, which shows that the toggled option was
    // stored and not just changed in the row.
    list.Fill();
    EXPECT_EQ(ConnectionOptionText(list.Rows[1].Entry), "Ignorieren");
}

TEST_F(DefaultsListTest, RenameMovesProgramsAndRefusesAnExistingName) {
    TConnectionDefaultsList list(*io, &messages, "anna");
    auto a = Values("Arcor");
    a.Apps = {App("/bin/a", 1), App("/bin/b", 2)};
    ASSERT_TRUE(list.AddNew(a));
    // The prefix rule works in one direction: a longer name is accepted beside the existing
    // "Arcor", while a new name that begins an existing one is refused.
    ASSERT_TRUE(list.AddNew(Values("Arcor Pro")));
    list.Fill();

    // Prefix matching is off for a rename: "Arcor P" is free although "Arcor Pro" exists.
    auto renamed = a;
    renamed.Name = "Arcor P";
    renamed.Category = 3;
    ASSERT_TRUE(list.Change(0, renamed));
    EXPECT_TRUE(list.LoadApps("Arcor").empty());
    EXPECT_EQ(list.LoadApps("Arcor P").size(), 2u);
    TConnectionDefault stored{};
    // Read past the list, straight from the file: the renamed entry keeps its place 0 and takes
    // the other changed values with it.
    ASSERT_TRUE(io->ReadConnectionDefault(0, stored));
    EXPECT_EQ(ConnDef(stored).Name(), "Arcor P");
    EXPECT_EQ(ConnDef(stored).Category(), 3);

    // An exact match is still refused for a rename, and the entry's programs must stay under its
    // present name.
    auto clash = renamed;
    clash.Name = "Arcor Pro";
    messages.expect("Eine Verbindung mit diesem Namen existiert bereits!");
    EXPECT_FALSE(list.Change(0, clash));
    EXPECT_EQ(list.LoadApps("Arcor P").size(), 2u);
}

// A rename whose programs cannot be written under the new name (a full disk) leaves them under
// the old one: the new name's are written before the old name's go.
TEST_F(DefaultsListTest, ARenameWhoseProgramsCannotBeWrittenKeepsThemUnderTheOldName) {
    TConnectionDefaultsList list(*io, &messages, "anna");
    auto a = Values("Arcor");
    // Programs enough that their block in "ConnApps.dat" is longer than an entry of the
    // connection defaults (1323 bytes): a limit between the two lets the entry through.
    for (char c = 'a'; c < 'm'; ++c) a.Apps.push_back(App("/opt/" + std::string(200, c), 1));
    ASSERT_TRUE(list.AddNew(a));
    const auto block = std::filesystem::file_size(data / "ConnApps.dat");
    // Guards the set-up: the limit used below must lie above the size of an entry. Twelve programs
    // of 205 characters give 2460 characters of text alone, well over 1323 + 100.
    ASSERT_GT(block, ConnDefRecordSize + 100);
    auto renamed = a;
    renamed.Name = "Arcor zu Hause";
    {
        // One byte less than the block needs, so the programs cannot be written again in full. The
        // braces end the limit before the programs are read back.
        FileSizeLimit full(block - 1);
        messages.expect("Beim Erstellen der Datei ConnApps.dat trat ein Fehler auf");
        EXPECT_TRUE(list.Change(0, renamed)); // the entry is renamed
        EXPECT_TRUE(messages.done());
    }
    EXPECT_EQ(list.LoadApps("Arcor").size(), a.Apps.size());
    EXPECT_TRUE(list.LoadApps("Arcor zu Hause").empty());
}

// The entry's name decides: the same toggle is refused for "Manuelle Aufzeichnung" in row 0 and
// accepted for "Arcor" in row 1.
TEST_F(DefaultsListTest, NeverRecordRefusedForManualRecording) {
    TConnectionDefaultsList list(*io, &messages, "anna");
    ASSERT_TRUE(list.AddNew(Values("Manuelle Aufzeichnung")));
    ASSERT_TRUE(list.AddNew(Values("Arcor")));
    messages.expect("Manuelle Aufzeichnungen werden immer erfasst!");
    EXPECT_FALSE(list.ToggleNeverRecord(0));
    EXPECT_TRUE(list.ToggleNeverRecord(1));
    list.Fill();
    EXPECT_FALSE(ConnDef(list.Rows[0].Entry).NeverRecord());
    EXPECT_TRUE(ConnDef(list.Rows[1].Entry).NeverRecord());
}

// Fill also writes: an entry whose provider is gone is reported and changed in the file. The first
// list is given no checks and merely stores the entry; the second one's check denies that any
// provider exists.
TEST_F(DefaultsListTest, FillRepairsVanishedProvider) {
    TConnectionDefaultsList adder(*io, &messages, "anna");
    auto a = Values("Arcor");
    a.ProviderTicked = true;
    a.ProviderIndex = 4;
    a.ProviderName = "Weg-Net";
    ASSERT_TRUE(adder.AddNew(a));
    TConnectionDefaultsList::Checks checks;
    checks.HasUserProvider = [](const std::string&, std::int32_t) { return false; };
    TConnectionDefaultsList list(*io, &messages, "anna", checks);
    messages.expect("Der Provider \"Weg-Net\" für die Voreinstellung \"Arcor\" existiert nicht mehr");
    list.Fill();
    TConnectionDefault stored{};
    ASSERT_TRUE(io->ReadConnectionDefault(0, stored));
    // Index and option go together: 4 becomes -1 and the provider option is cleared. One without
    // the other would leave an entry that contradicts itself.
    EXPECT_EQ(ConnDef(stored).ProviderIndex(), -1);
    EXPECT_FALSE(ConnDef(stored).Has(conndef::OptProvider));
}

} // namespace
} // namespace kalmora::test
