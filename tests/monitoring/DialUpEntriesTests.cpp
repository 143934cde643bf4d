// The dial-up entries of TRAS over a scripted service: numbers, names of numbers, provider entries.

#include <gtest/gtest.h>

#include "FakeDialUp.h"
#include "monitoring/TRAS.h"
#include "support/Fakes.h"

namespace kalmora {
namespace {

// Holds TRAS over the scripted service, messages and dialogs. `ras` gets the addresses of the
// three members before it, so it has to stay last: they are built before it and destroyed after
// it.
struct EntriesFixture : ::testing::Test {
    test::FakeDialUp svc;
    test::ScriptedMessages messages;
    test::FakeDialUpUi ui;
    TRAS ras{&svc, &messages, &ui};

    // Puts the entry straight into the fake, past TRAS and without a check for a name already
    // there; of two entries with one name the fake finds the first.
    void add(const std::string& name, const std::string& local, const std::string& area = "", std::uint32_t opts = 0) {
        test::FakeDialUp::Entry e;
        e.name = name;
        e.props.LocalPhoneNumber = local;
        e.props.AreaCode = area;
        e.props.Options = opts;
        svc.entries.push_back(e);
    }
};

// The number loses its blanks, and the area code goes in front when option bit 0x1 is set: "030"
// and "12 34" give "0301234", while "VorwahlAus" has the same area code without the bit and stays
// "1234". An entry without a number and an unknown entry both give an empty text.
TEST_F(EntriesFixture, EntryPhoneNumberTable) {
    add("Lokal", "0191 011");
    add("MitVorwahl", "12 34", "030", 0x1);
    add("VorwahlAus", "1234", "030", 0);
    add("OhneNummer", "");
    EXPECT_EQ(ras.EntryPhoneNumber("Lokal"), "0191011");
    EXPECT_EQ(ras.EntryPhoneNumber("MitVorwahl"), "0301234");
    EXPECT_EQ(ras.EntryPhoneNumber("VorwahlAus"), "1234");
    EXPECT_EQ(ras.EntryPhoneNumber("OhneNummer"), "");
    EXPECT_EQ(ras.EntryPhoneNumber("Fehlt"), "");
    EXPECT_EQ(ras.EntryNames(), (std::vector<std::string>{"Lokal", "MitVorwahl", "VorwahlAus", "OhneNummer"}));
    // The list keeps one line for each entry in the order of EntryNames, so an index fits both.
    // "OhneNummer" therefore stands with its name where its number would be.
    EXPECT_EQ(ras.EntryPhoneNumbers(), (std::vector<std::string>{"0191011", "0301234", "1234", "OhneNummer"}));
}

TEST_F(EntriesFixture, EntryNameOfNumberTable) {
    add("T-Online", "0191011");
    add("Arcor", "0192076");
    add("DSL", "");
    const struct {
        const char* target;
        const char* name;
    } cases[] = {
        {"0191011", "T-Online"},
        {"0192076 - Irgendwas", "Arcor"},   // a number before " - ": only the number counts
        {"0191011 - Arcor", "T-Online"},
        {"Arcor - 0192076", ""},            // first part not a number: looked up whole
        {"dsl", "DSL"},                     // an entry without number stands with its name, any case
        {"0999", ""},
        {"", ""},
    };
    // "0191011 - Arcor" is cut at " - " to 0191011 and gives T-Online, although Arcor is an entry
    // too. "Arcor - 0192076" is not cut, as "Arcor" is no number, and no entry has the whole text
    // as its name.
    for (const auto& c : cases) EXPECT_EQ(ras.EntryNameOfNumber(c.target), c.name) << c.target;
    // The opposite direction reads the same text differently: here the part after " - " names the
    // entry, so the result is Arcor's number and not the 0191011 in front.
    EXPECT_EQ(ras.PhoneNumberOfConnection("0191011 - Arcor"), "0192076");
    EXPECT_EQ(ras.PhoneNumberOfConnection("T-Online"), "0191011");
}

// The phonebook names the service its lists were read from. When another service serves
// (NetworkManager taking over from pppd), the lists are read anew from it: numbers of one
// service never stand under the other's name.
TEST_F(EntriesFixture, TheListsAreThoseOfTheServiceTheyAreNamedAfter) {
    add("provider", "0191011");
    svc.name = "pppd";
    EXPECT_EQ(ras.EntryPhoneNumbers(), std::vector<std::string>{"0191011"});
    EXPECT_EQ(ras.Source(), "pppd");
    EXPECT_TRUE(ras.EntriesComplete());

    // One fake plays both services. TRAS is not told of the change; it has to notice by the new
    // name that its lists belong to another service.
    svc.entries.clear();
    add("Tag-Net", "0192022");
    svc.name = "NetworkManager";
    EXPECT_EQ(ras.EntryPhoneNumbers(), std::vector<std::string>{"0192022"});
    EXPECT_EQ(ras.Source(), "NetworkManager");
    EXPECT_EQ(ras.EntryNameOfNumber("0192022"), "Tag-Net");
    EXPECT_TRUE(ras.EntriesComplete());
}

TEST(DialUpNames, CleanEntryNameAndWholeNumbers) {
    EXPECT_EQ(CleanEntryName("web.de/Flat: \"Tarif\" <1|2>*?\\"), "webdeFlat Tarif 12");
    EXPECT_EQ(CleanEntryName("Ohne Zeichen"), "Ohne Zeichen");
    // One leading sign is allowed, but at least one digit has to follow, and nothing but digits
    // may.
    for (const char* yes : {"0191011", "-5", "+49"}) EXPECT_TRUE(IsWholeNumber(yes)) << yes;
    for (const char* no : {"", "-", "12 34", "0191a", "0x10"}) EXPECT_FALSE(IsWholeNumber(no)) << no;
}

// The name is passed by reference and comes back cleaned. "web.de" becomes "webde", which exists,
// so no device is asked for and no entry is made. The number "0192" goes nowhere: the entry keeps
// 0191, since the fake writes just user and password to an existing entry.
TEST_F(EntriesFixture, ProviderEntryCleanedNameExistingOnlyChangesLogOn) {
    add("webde", "0191");
    std::string name = "web.de";
    EXPECT_TRUE(ras.CreateProviderEntry(name, "0192", "nutzer", "geheim"));
    EXPECT_EQ(name, "webde");
    EXPECT_EQ(ui.deviceChoices, 0);
    EXPECT_TRUE(svc.created.empty());
    EXPECT_EQ(svc.entry("webde")->params.UserName, "nutzer");
    EXPECT_EQ(svc.entry("webde")->params.Password, "geheim");
}

TEST_F(EntriesFixture, ProviderEntryNewGoesThroughTheDeviceChoice) {
    std::string name = "Mein/Provider";
    ui.deviceAnswer.reset();
    EXPECT_FALSE(ras.CreateProviderEntry(name, "0193", "u", "p")); // cancelled
    EXPECT_TRUE(svc.created.empty());
    ui.deviceAnswer = DialUpDeviceChoice{"ttyUSB0", "0"};
    // Set again because the cancelled call got the name by reference and may have changed it.
    name = "Mein/Provider";
    EXPECT_TRUE(ras.CreateProviderEntry(name, "0193", "u", "p"));
    EXPECT_EQ(ui.devicesShown, svc.devices);
    ASSERT_EQ(svc.created.size(), 1u);
    // The second part of the device choice goes in front of the number: "0" and "0193" give
    // "00193". The log-on data is no part of this record, as CreateEntry does not take it; it is
    // stored in a further call.
    EXPECT_EQ(svc.created[0], "MeinProvider|00193|ttyUSB0");
    EXPECT_EQ(svc.entry("MeinProvider")->params.UserName, "u");
}

TEST_F(EntriesFixture, DeleteAsksAndRenameNeedsANewName) {
    add("Alt", "1");
    // With "No" the service must not be asked at all, which the empty `deleted` list shows.
    messages.expect("Möchten Sie die Verbindung \"Alt\" wirklich löschen?", mrNo);
    EXPECT_FALSE(ras.DeleteEntry(0));
    EXPECT_TRUE(svc.deleted.empty());
    messages.expect("wirklich löschen?", mrYes);
    EXPECT_TRUE(ras.DeleteEntry(0));
    // The fake notes the deletion but keeps the entry, so "Alt" is still at index 0 for the
    // renaming below.
    EXPECT_EQ(svc.deleted, std::vector<std::string>{"Alt"});

    // An unchanged or empty name is refused before "Neu" is accepted. At the end index 5 lies
    // outside the list of one entry and gives false.
    ui.inputAnswer = "Alt"; // unchanged
    EXPECT_FALSE(ras.RenameEntry(0));
    ui.inputAnswer = "";
    EXPECT_FALSE(ras.RenameEntry(0));
    ui.inputAnswer = "Neu";
    EXPECT_TRUE(ras.RenameEntry(0));
    EXPECT_EQ(svc.entries[0].name, "Neu");
    EXPECT_FALSE(ras.RenameEntry(5));
}

TEST_F(EntriesFixture, CredentialsNumberFallsBackToTheEntryNumber) {
    add("A", "0191 011");
    // In order: number, callback number, user, password, domain, and whether the password is
    // saved. The empty number is what makes TRAS take the entry's own "0191 011", without its
    // blank.
    svc.entries[0].params = {"", "cb", "user", "pw", "dom", true};
    std::string number, cb, user, pw, dom;
    bool saved = false;
    ASSERT_TRUE(ras.GetEntryCredentials("A", number, cb, user, pw, dom, saved));
    EXPECT_EQ(number, "0191011");
    EXPECT_EQ(user, "user");
    EXPECT_EQ(pw, "pw");
    EXPECT_TRUE(saved);
    // A number stored with the log-on data goes before the entry's own.
    svc.entries[0].params.PhoneNumber = "0777";
    ASSERT_TRUE(ras.GetEntryCredentials("A", number, cb, user, pw, dom, saved));
    EXPECT_EQ(number, "0777");
    EXPECT_FALSE(ras.GetEntryCredentials("B", number, cb, user, pw, dom, saved));
}

TEST_F(EntriesFixture, DialEntryOpensTheDialDialogOnTheEntryOrTheFirst) {
    EXPECT_FALSE(ras.DialEntry("X")); // no entries
    add("A", "1");
    add("B", "2");
    // TRAS was already asked while the phonebook was empty, so the lists are read anew before the
    // two entries are looked up.
    ras.ReadEntries();
    EXPECT_TRUE(ras.DialEntry("B"));
    // An unknown name is no failure as long as there are entries: the dialog opens on index 0, and
    // the call returns true as it does for "B".
    EXPECT_TRUE(ras.DialEntry("nicht da"));
    ASSERT_EQ(ui.dials.size(), 2u);
    EXPECT_EQ(ui.dials[0].index, 1);
    EXPECT_EQ(ui.dials[1].index, 0);
    EXPECT_TRUE(ui.dials[1].automatic);
}

TEST_F(EntriesFixture, SecondChannelIsNeverThere) {
    EXPECT_FALSE(ras.SecondChannelConnected(1));
    EXPECT_FALSE(ras.HangUpSecondChannel(1));
    EXPECT_FALSE(ras.IsMultilinkEntry(1));
    EXPECT_FALSE(ras.DialSecondChannel(1));
}

TEST(DialUpEntries, NothingWithoutAUsableService) {
    test::FakeDialUp svc;
    svc.usable = false;
    // The service does hold an entry, so the empty name list below comes from Usable() being false
    // and not from an empty phonebook.
    svc.entries.push_back({"A", {}, {}});
    TRAS ras(&svc, nullptr, nullptr);
    EXPECT_TRUE(ras.EntryNames().empty());
    std::string name = "A";
    EXPECT_FALSE(ras.CreateProviderEntry(name, "1", "u", "p"));
    EXPECT_FALSE(ras.HangUp({}));
    EXPECT_EQ(ras.FirstConnection(), 0u);
}

} // namespace
} // namespace kalmora
