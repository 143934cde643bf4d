// The connection classifier over an in-memory defaults file: the lookup order, the wizard
// branches, applying an entry and restoring the user's settings at the end.
#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <set>

#include "monitoring/TConnectionsDefaultsChecker.h"
#include "settings/Services.h"
#include "settings/TIniEntries.h"
#include "support/FakeConnectionNames.h"
#include "support/Fakes.h"

namespace kalmora::test {
namespace {

// Keeps the stored entries in a plain vector that tests fill, change and read directly. Lookups go
// through FindConnectionDefaultIn, so these tests use its matching rules and not a copy of them.
class MemoryStore : public IConnDefStore {
public:
    std::vector<TConnectionDefault> records;
    int adds = 0;
    bool failAdd = false;
    // The record is both key and result: its name and user say what to look for, and a hit
    // overwrites it with the entry found. On a miss it keeps the key and index is negative.
    bool Find(std::int32_t& index, TConnectionDefault& record, bool prefix) override {
        std::string image;
        // The image is built anew on every call, so entries that a test pushes into or clears from
        // the vector take effect at the next lookup.
        for (const auto& r : records) image.append(reinterpret_cast<const char*>(r.data()), r.size());
        const auto v = ConnDef(record);
        TConnectionDefault last{};
        index = FindConnectionDefaultIn(image, v.Name(), v.User(), prefix, last);
        if (index < 0) return false;
        record = last;
        return true;
    }
    // Returns the index of the new entry, or -1 without storing or counting anything when failAdd
    // is set.
    std::int32_t Add(const TConnectionDefault& record) override {
        if (failAdd) return -1;
        ++adds;
        records.push_back(record);
        return static_cast<std::int32_t>(records.size() - 1);
    }
};

using FakeNames = FakeConnectionNames;

// Stands in for everything the checker reads or changes outside the ini: tariff zone, provider,
// menus, message boxes and saving. Its state is public, so a test sets the user's situation before
// a call and reads the effect after it.
class FakeHost : public IClassifierHost {
public:
    std::string user = "anna", file = "PHONE.T02", zone = "City";
    std::set<std::string> zones{"City", "Fern", "Ortsnetz"};
    bool zoneFree = false;
    std::string provider; // current provider, empty for none
    // The providers this user has. knownProviders below is the wider list: "Neu-Net" is known from
    // the start but becomes the user's only through AddUserProvider.
    std::set<std::string> userProviders{"Müller-Net"};
    std::uint8_t category = 0;
    int menuUpdates = 0, saves = 0;
    std::vector<std::string> lines, messages;
    std::function<void()> onSave;
    std::vector<int> answers; // message box answers in order, default OK

    std::string CurrentUser() override { return user; }
    std::string CurrentTariffFile() override { return file; }
    std::string CurrentZoneName() override { return zone; }
    // An unknown zone is refused and leaves both file and zone as they were, so "Mond" keeps
    // "City" selected. The file name itself is not checked here.
    bool SelectZone(const std::string& f, const std::string& z, bool) override {
        if (!zones.count(z)) return false;
        file = f;
        zone = z;
        return true;
    }
    bool IsCurrentZoneFree() override { return zoneFree; }
    std::string CurrencySymbol() override { return "€"; }
    bool CurrentProvider(std::int32_t& index, std::string& name) override {
        if (provider.empty()) return false;
        index = 3;
        name = provider;
        return true;
    }
    // Selecting with active false, or a name the user does not have, clears the current provider
    // instead of keeping the old one.
    void SelectUserProviderByName(const std::string&, bool active, const std::string& name) override {
        provider = active && userProviders.count(name) ? name : "";
    }
    bool HasUserProviderByName(const std::string&, const std::string& name) override {
        return userProviders.count(name) > 0;
    }
    void AddUserProvider(const std::string&, const std::string& name) override { userProviders.insert(name); }
    void UpdateTariffMenus() override { ++menuUpdates; }
    std::uint8_t ConnectionCategory() override { return category; }
    void SetConnectionCategory(std::uint8_t c) override { category = c; }
    // The callback runs inside the save, so it sees the ini values exactly as they would be
    // written at that moment.
    void SaveTariffOptions() override {
        ++saves;
        if (onSave) onSave();
    }
    void AddMonitorLine(const std::string& l) override { lines.push_back(l); }
    // Records the text, then takes the next scripted answer from the front. Once the answers run
    // out it says OK, so tests need to script only the answers that matter.
    int MessageBox(const std::string& text, const std::string&, int, int) override {
        messages.push_back(text);
        if (answers.empty()) return mrOk;
        const int a = answers.front();
        answers.erase(answers.begin());
        return a;
    }
    void ProcessMessages() override {}
    std::set<std::string> knownProviders{"Müller-Net", "Neu-Net"};
    // The tariff files EnsurePhoneFile can provide. Any other name, such as "PHONE.T99", makes it
    // fail.
    std::set<std::string> compilable{"PHONE.T02", "PHONE.T05"};
    int infoShown = 0, infoHidden = 0, phoneFileSaves = 0, reloads = 0;
    bool reloadOk = true;
    bool ProviderExists(const std::string& name) override { return knownProviders.count(name) > 0; }
    // The conditional picks one of the two counters itself, not a copy, so the increment lands in
    // infoShown or infoHidden.
    void ShowDefaultsInfo(bool show) override { ++(show ? infoShown : infoHidden); }
    bool EnsurePhoneFile(const std::string& f) override { return compilable.count(f) > 0; }
    void SavePhoneFiles() override { ++phoneFileSaves; }
    bool ReloadTariffs() override {
        ++reloads;
        return reloadOk;
    }
};

// Plays back prepared wizard results in order and keeps each input, so the number of inputs tells
// how often the wizard was opened.
class ScriptedWizard : public INewConnectionWizard {
public:
    std::deque<NewConnectionWizardResult> script;
    std::vector<NewConnectionWizardInput> inputs;
    std::function<void()> during; // runs while the wizard is open
    NewConnectionWizardResult Run(const NewConnectionWizardInput& in) override {
        inputs.push_back(in);
        // Runs after the input is recorded and before a result is taken, which lets a test change
        // the store between the checker's first lookup and its handling of the choice.
        if (during) during();
        // With no script left the wizard returns a default-constructed result, which is enough for
        // tests that only ask whether it was opened.
        NewConnectionWizardResult r = script.empty() ? NewConnectionWizardResult{} : script.front();
        if (!script.empty()) script.pop_front();
        return r;
    }
};

// Builds an entry whose values differ from the fake host's start state (zone "Fern" against
// "City", category 4 against 0), so a test can see whether it was applied. Options, lead time and
// the never-record mark vary by argument.
TConnectionDefault Entry(const std::string& name, const std::string& user, std::uint8_t opts = 0,
                         std::int32_t lead = kNoOwnLeadTime, bool never = false) {
    TConnectionDefault r = NewConnectionDefault(name, user);
    // The setters write through this view into r, which is why r can be returned afterwards with
    // all the values in it.
    auto v = ConnDef(r);
    v.SetTariffFile("PHONE.T02");
    v.SetZone("Fern");
    v.SetOptions(opts);
    v.SetLeadTime(lead);
    v.SetNeverRecord(never);
    v.SetRabatt(0.1);
    v.SetMinutes(600);
    v.SetTenPlusActive(true);
    v.SetCategory(4);
    return r;
}

// GoogleTest builds a fresh fixture for each test, so store, host and ini carry nothing from one
// test to the next. Rows looped over inside one test do share them and have to reset what they
// change.
class ClassifierTest : public ::testing::Test {
protected:
    ClassifierTest() : checker(ini, host, names, store, &wizard) {
        ini.UseDefaultsForConnections = true;
        // New entries take their lead time from here, which is where the 7 expected in later tests
        // comes from.
        ini.CT = 7;
    }

    TIniEntries ini;
    FakeHost host;
    FakeNames names;
    MemoryStore store;
    ScriptedWizard wizard;
    // Must stay the last member: members are built in the order of declaration, and the checker is
    // given the five above it.
    TConnectionsDefaultsChecker checker;
};

// The last source bit names the connection; a telephone or serial-port connection takes the
// dial-up link as the watch knows it at that moment.
TEST_F(ClassifierTest, NameBySourceLastBitWins) {
    struct Case {
        std::uint16_t src;
        std::string ras, called, expected;
    };
    // With several bits set only the last source counts: RAS with Router gives "Router" even
    // though the link "Arcor" is known, and RAS with CAPIProxy gives the called number. COM and
    // TAPI prefer the link name and fall back to their own text or number when it is empty.
    const std::vector<Case> cases = {
        {source::RAS, "", "", "DFÜ-Netzwerk"},
        {source::RAS, "0191011 - T-Online", "", "0191011 - T-Online"},
        {source::CAPIProxy, "", "0301234", "0301234"},
        {source::CAPITrace, "", "", "CAPI - Überwachung"},
        {source::COM, "", "", "COM - Überwachung"},
        {source::COM, "Arcor", "", "Arcor"},
        {source::TAPI, "", "", "tapi-number"},
        {source::TAPI, "Arcor", "", "Arcor"},
        {source::Manual, "", "", "Manuelle Aufzeichnung"},
        {source::FritzWeb, "x", "", "AVM FRITZ!web DSL"},
        {source::Router, "", "", "Router"},
        {source::RAS | source::Router, "Arcor", "", "Router"},
        {source::RAS | source::CAPIProxy, "", "0301234", "0301234"},
    };
    names.tapiNumber = "tapi-number";
    for (const auto& c : cases) {
        names.ras = c.ras;
        names.called = c.called;
        EXPECT_EQ(checker.NameBySource(c.src, false), c.expected) << c.src;
    }
}

// Each row gives the stored entries, the user and the link, then what must follow: entry applied,
// lead time, wizard opened. An entry that is found but disabled ends the search without the
// wizard; only finding nothing opens it.
TEST_F(ClassifierTest, LookupOrderTable) {
    struct Case {
        const char* what;
        std::vector<TConnectionDefault> file;
        std::string user, ras;
        bool expectApplied;
        std::int32_t expectLead;
        bool expectWizard;
    };
    // "Standardeinstellungen" is the catch-all entry and is looked at before the entry with the
    // connection's name. With an empty user, entries of other users match too, but a catch-all
    // found that way stops the search without being applied.
    const std::vector<Case> cases = {
        {"named entry of the user", {Entry("Arcor", "anna", 0, 12)}, "anna", "Arcor", true, 12, false},
        {"catch-all disabled beats a named entry",
         {Entry("Standardeinstellungen", "anna", conndef::OptIgnore), Entry("Arcor", "anna", 0, 12)},
         "anna", "Arcor", false, kNoOwnLeadTime, false},
        {"catch-all of the user decides", {Entry("Standardeinstellungen", "anna", 0, 5)}, "anna", "Arcor", true, 5,
         false},
        {"empty user: another user's catch-all ends it",
         {Entry("Standardeinstellungen", "bert", 0, 5), Entry("Arcor", "bert", 0, 12)}, "", "Arcor", false,
         kNoOwnLeadTime, false},
        {"empty user: another user's named entry is used", {Entry("Arcor", "bert", 0, 12)}, "", "Arcor", true, 12,
         false},
        {"another user's entry is not found", {Entry("Arcor", "bert", 0, 12)}, "anna", "Arcor", false,
         kNoOwnLeadTime, true},
        {"stored number - name, reported number", {Entry("0191011 - T-Online", "anna", 0, 3)}, "anna", "0191011",
         true, 3, false},
        {"stored number, reported number - name", {Entry("0191011", "anna", 0, 3)}, "anna", "0191011 - T-Online",
         true, 3, false},
        {"disabled named entry records with the live settings", {Entry("Arcor", "anna", conndef::OptIgnore, 12)},
         "anna", "Arcor", false, kNoOwnLeadTime, false},
        {"no entry runs the wizard", {}, "anna", "Arcor", false, kNoOwnLeadTime, true},
    };
    for (const auto& c : cases) {
        store.records = c.file;
        host.user = c.user;
        // A row that applies its entry leaves "Fern" behind, since no connection is ended here, so
        // the zone is put back by hand. The checker's own flags are not reset: CheckConnection has
        // to set them anew for every row.
        host.zone = "City";
        names.ras = c.ras;
        wizard.inputs.clear();
        std::int32_t lead = 0;
        // False means the connection is to be recorded, which holds for every row because none has
        // a never-record entry.
        EXPECT_FALSE(checker.CheckConnection(source::RAS, lead, true)) << c.what;
        EXPECT_EQ(lead, c.expectLead) << c.what;
        EXPECT_EQ(checker.RestoreSettings, c.expectApplied) << c.what;
        EXPECT_EQ(host.zone, c.expectApplied ? "Fern" : "City") << c.what;
        EXPECT_EQ(wizard.inputs.size(), c.expectWizard ? 1u : 0u) << c.what;
        EXPECT_EQ(checker.NewDefaults, c.expectWizard) << c.what;
        EXPECT_EQ(checker.ConnectionName, c.ras) << c.what;

        std::int32_t lead2 = 0;
        // The query made without starting a connection must come to the same lead time as the
        // start itself.
        EXPECT_FALSE(checker.GetRecordingOptions(source::RAS, lead2)) << c.what;
        EXPECT_EQ(lead2, c.expectLead) << c.what;
    }
}

TEST_F(ClassifierTest, SwitchedOffChangesNothing) {
    ini.UseDefaultsForConnections = false;
    // The entry carries a lead time of 12 and the never-record mark, so either would show if the
    // store were consulted while the defaults are switched off.
    store.records = {Entry("Arcor", "anna", 0, 12, true)};
    names.ras = "Arcor";
    std::int32_t lead = 0;
    EXPECT_FALSE(checker.CheckConnection(source::RAS, lead, true));
    EXPECT_EQ(lead, kNoOwnLeadTime);
    EXPECT_FALSE(checker.GetRecordingOptions(source::RAS, lead));
    EXPECT_TRUE(checker.ConnectionName.empty());
}

TEST_F(ClassifierTest, NeverRecordEntryIsNotAppliedAndReportsNoRecording) {
    store.records = {Entry("Arcor", "anna", 0, 12, true)};
    names.ras = "Arcor";
    std::int32_t lead = 0;
    EXPECT_TRUE(checker.GetRecordingOptions(source::RAS, lead));
    EXPECT_TRUE(checker.CheckConnection(source::RAS, lead, true));
    // The entry's own lead time is still reported although nothing is recorded and its settings
    // are not applied.
    EXPECT_EQ(lead, 12);
    EXPECT_FALSE(checker.RestoreSettings);
    EXPECT_EQ(host.zone, "City");
}

// While A runs with its entry applied, what B would start with: its own entry and lead time; a
// never-recorded one says so; without an entry of its own the user's settings that A's entry hides
// (given back at A's end), not the live ones; nothing is applied or changed by asking.
TEST_F(ClassifierTest, DefaultsAtStartAreTheConnectionsOwnNotTheRunningOnes) {
    // B differs from A in zone, option and lead time, so a value taken from the running connection
    // cannot pass for B's own.
    TConnectionDefault other = Entry("Kabel", "anna", conndef::OptCityWeekend, 20);
    ConnDef(other).SetZone("Ortsnetz");
    store.records = {Entry("Arcor", "anna", conndef::OptProvider, 12), other, Entry("Nie", "anna", 0, 3, true)};
    // Writes into the stored entry in place, so the provider is there when A's start looks it up.
    ConnDef(store.records[0]).SetProviderName("Müller-Net");
    host.zone = "City";
    names.ras = "Arcor";
    std::int32_t lead = 0;
    ASSERT_FALSE(checker.CheckConnection(source::RAS, lead, true));
    ASSERT_EQ(host.zone, "Fern"); // A's entry applied
    ASSERT_EQ(host.provider, "Müller-Net");
    // Taken after A's start, so that only menu updates caused by the questions below would change
    // the count.
    const int updates = host.menuUpdates;

    const auto b = checker.DefaultsAtStart("Kabel");
    EXPECT_EQ(ConnDef(b.settings).Zone(), "Ortsnetz");
    EXPECT_TRUE(ConnDef(b.settings).Has(conndef::OptCityWeekend));
    EXPECT_FALSE(ConnDef(b.settings).Has(conndef::OptProvider));
    EXPECT_EQ(b.leadTime, 20);
    EXPECT_FALSE(b.neverRecord);
    EXPECT_TRUE(checker.DefaultsAtStart("Nie").neverRecord);

    // No entry exists for this name. The expected zone "City" and the missing provider are the
    // state from before A's start, while the host now stands at "Fern" and "Müller-Net".
    const auto unknown = checker.DefaultsAtStart("Neuzugang");
    EXPECT_EQ(ConnDef(unknown.settings).Zone(), "City") << "the live zone of A's entry";
    EXPECT_FALSE(ConnDef(unknown.settings).Has(conndef::OptProvider)) << "A's entry's provider";
    EXPECT_EQ(unknown.leadTime, kNoOwnLeadTime);
    EXPECT_FALSE(unknown.neverRecord);

    EXPECT_EQ(host.zone, "Fern");
    EXPECT_EQ(host.provider, "Müller-Net");
    EXPECT_EQ(host.menuUpdates, updates);
    EXPECT_EQ(checker.ConnectionName, "Arcor");
    EXPECT_EQ(store.adds, 0);
}

TEST_F(ClassifierTest, RASLineIsLoggedOnlyWhenAsked) {
    names.ras = "Arcor";
    store.records = {Entry("Arcor", "anna")};
    std::int32_t lead = 0;
    // The last argument decides whether the dial-up link is written to the monitor. It is known
    // here, but with false no line appears.
    checker.CheckConnection(source::CAPIProxy, lead, false);
    EXPECT_TRUE(host.lines.empty());
    checker.CheckConnection(source::CAPIProxy, lead, true);
    EXPECT_EQ(host.lines, std::vector<std::string>{"RAS - Verbindung zu Arcor"});
    // GetRecordingOptions has no such switch and logs the link too, which makes the second line.
    checker.GetRecordingOptions(source::CAPIProxy, lead);
    EXPECT_EQ(host.lines.size(), 2u);
}

TEST_F(ClassifierTest, NeverRecordChoiceAppendsOnceAndLeavesTheMenus) {
    names.ras = "Arcor";
    NewConnectionWizardResult never;
    never.NeverRecord = true;
    // Two results, as both starts below open the wizard: the store is emptied between them.
    wizard.script = {never, never};
    std::int32_t lead = 0;
    EXPECT_TRUE(checker.CheckConnection(source::RAS, lead, true));
    // A never-record choice is stored during the start itself and not at the end of the
    // connection, so NewDefaults stays false and nothing is left to confirm.
    ASSERT_EQ(store.records.size(), 1u);
    const auto v = ConnDef(store.records[0]);
    EXPECT_EQ(v.Name(), "Arcor");
    EXPECT_TRUE(v.NeverRecord());
    EXPECT_EQ(v.LeadTime(), 7);
    EXPECT_FALSE(checker.NewDefaults);
    EXPECT_EQ(host.menuUpdates, 0);

    // An entry that appeared while the wizard was open is not appended twice.
    store.records.clear();
    store.adds = 0;
    // The entry appears after the first lookup has missed. The checker therefore has to look again
    // before adding, or the same name and user would be stored twice.
    wizard.during = [&] { store.records.push_back(Entry("Arcor", "anna", 0, 7, true)); };
    EXPECT_TRUE(checker.CheckConnection(source::RAS, lead, true));
    EXPECT_EQ(store.adds, 0);
    EXPECT_EQ(store.records.size(), 1u);
}

// Follows a manual choice from start to end: the wizard receives the current settings, its result
// goes live at once, and the entry is written only by ConfirmNewDefaults.
TEST_F(ClassifierTest, WizardGetsNumberAndManualChoiceIsStoredAtTheEnd) {
    names.ras = "0191011 - T-Online";
    names.rasNumber = "0191011";
    // The present discount is offered to the wizard as 0.2; its answer of 0.3 then replaces it in
    // the ini.
    ini.RABATT = 0.2;
    NewConnectionWizardResult manual;
    manual.Manual = true;
    manual.CityWeekend = true;
    manual.ISDNDouble = true;
    manual.Provider = "Neu-Net";
    manual.ProviderBoxTicked = manual.ProviderBoxEnabled = true;
    manual.Discounts.RABATT = 0.3;
    manual.Discounts.RabatteActive = true;
    wizard.script = {manual};
    std::int32_t lead = 0;
    EXPECT_FALSE(checker.CheckConnection(source::RAS, lead, true));
    ASSERT_EQ(wizard.inputs.size(), 1u);
    EXPECT_EQ(wizard.inputs[0].Number, "0191011");
    EXPECT_EQ(wizard.inputs[0].Discounts.RABATT, 0.2);
    EXPECT_TRUE(wizard.inputs[0].NeverRecordAllowed);
    EXPECT_EQ(ini.RABATT, 0.3);
    EXPECT_TRUE(ini.CityWeekend.ACTIVE);
    EXPECT_TRUE(ini.ISDNDouble);
    EXPECT_EQ(host.provider, "Neu-Net");
    EXPECT_EQ(host.menuUpdates, 1);
    EXPECT_TRUE(checker.NewDefaults);
    EXPECT_TRUE(store.records.empty());

    // Changed after the wizard has closed and still expected in the entry: what is stored is the
    // state at the end of the connection, not at its start.
    host.category = 2;
    checker.ConfirmNewDefaults();
    ASSERT_EQ(store.records.size(), 1u);
    const auto v = ConnDef(store.records[0]);
    EXPECT_EQ(v.Name(), "0191011 - T-Online");
    EXPECT_EQ(v.User(), "anna");
    EXPECT_EQ(v.LeadTime(), 7);
    EXPECT_EQ(v.Category(), 2);
    EXPECT_EQ(v.ProviderName(), "Neu-Net");
    // Compared as a whole, so an extra option bit fails the test just as a missing one does.
    EXPECT_EQ(v.Options(), conndef::OptProvider | conndef::OptCityWeekend | conndef::OptBundling | conndef::Opt10plus);
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_NE(host.messages[0].find("\"0191011 - T-Online\" angelegt.\r\r"), std::string::npos);

    // Already stored: no second entry, no message.
    checker.NewDefaults = true;
    // The name is looked up again before anything is added, so even with the flag set an existing
    // entry is neither doubled nor announced.
    checker.ConfirmNewDefaults();
    EXPECT_EQ(store.records.size(), 1u);
    EXPECT_EQ(host.messages.size(), 1u);
}

TEST_F(ClassifierTest, ZeroPriceZoneOffersTheWizardAgainAndManualRecordingCannotBeIgnored) {
    names.ras = "";
    // The zone stays free for the whole test. The question still comes only once, after the manual
    // choice: the template chosen in the second round is taken without asking.
    host.zoneFree = true;
    // Yes to the zero-price question opens the wizard a second time, which is why the script holds
    // two results.
    host.answers = {mrYes};
    NewConnectionWizardResult manual;
    manual.Manual = true;
    NewConnectionWizardResult tpl;
    // The template is optional, so an empty one must be put in before its fields can be set.
    tpl.Template = TConnectionTemplate{};
    tpl.Template->Caption = "Arcor";
    tpl.Template->TariffFile = "PHONE.T02";
    tpl.Template->Zone = "Fern";
    tpl.AutoISDNDouble = true;
    wizard.script = {manual, tpl};
    std::int32_t lead = 0;
    checker.CheckConnection(source::Manual, lead, true);
    ASSERT_EQ(wizard.inputs.size(), 2u);
    // For a hand-started recording the wizard may not offer "never record"; for a RAS start it
    // may.
    EXPECT_FALSE(wizard.inputs[0].NeverRecordAllowed);
    ASSERT_EQ(host.messages.size(), 1u);
    // rfind with position 0 can match only at the start, so this tests the beginning of the
    // message and leaves the rest of the text free.
    EXPECT_EQ(host.messages[0].rfind("Die gewählte Tarifzone ist mit 0 € Beträgen gefüllt.", 0), 0u);
    EXPECT_EQ(host.infoShown, 1);
    EXPECT_EQ(host.infoHidden, 1);
    EXPECT_EQ(host.zone, "Fern");
    EXPECT_TRUE(ini.ISDNDouble); // forced by the wizard's box
    // One update for the whole start, although the wizard ran twice.
    EXPECT_EQ(host.menuUpdates, 1);
    EXPECT_TRUE(checker.NewDefaults);
}

// Every profile of NetworkManager is a connection target of its own, though every mobile profile
// dials "*99#": the first one's entry (from a template, or "never record") is no entry of a
// second profile through the number, so the second is asked about in the wizard and gets its
// own. A number of another kind of dial-up entry still names its provider.
struct SecondProfile {
    // Also becomes the last part of the test's name, so it may hold only characters that
    // GoogleTest accepts there.
    const char* name;
    bool firstNeverRecorded;
    std::string second;
};
// GoogleTest finds this by argument-dependent lookup and prints the row's name in failures instead
// of the raw bytes of the struct.
void PrintTo(const SecondProfile& c, std::ostream* os) { *os << c.name; }

// Joins the fixture's checker and fakes with a row parameter, so each row runs as a separate test
// with an empty store.
class OneTargetPerProfile : public ClassifierTest, public ::testing::WithParamInterface<SecondProfile> {};

TEST_P(OneTargetPerProfile, ASecondProfileIsAskedAboutAndGetsItsOwnEntry) {
    const SecondProfile& c = GetParam();
    // Names listed here count as one profile each and are not matched through their number. Other
    // names with a number in front still are.
    names.oneTargets = {"*99# - UMTS-A", c.second};
    NewConnectionWizardResult first;
    if (c.firstNeverRecorded) {
        first.NeverRecord = true;
    } else {
        first.Template = TConnectionTemplate{};
        first.Template->Caption = "UMTS";
        first.Template->TariffFile = "PHONE.T02";
        first.Template->Zone = "Fern";
    }
    wizard.script = {first, NewConnectionWizardResult{.Manual = true}};
    std::int32_t lead = 0;
    names.ras = "*99# - UMTS-A";
    EXPECT_EQ(checker.CheckConnection(source::RAS, lead, true), c.firstNeverRecorded);
    // With a template this stores the entry; after "never record" it was already stored at the
    // start. Both ways leave exactly one entry.
    checker.ConfirmNewDefaults();
    ASSERT_EQ(store.records.size(), 1u);

    names.ras = c.second;
    // In the never-record rows a match through the shared number would return true here and the
    // second profile would silently go unrecorded.
    EXPECT_FALSE(checker.GetRecordingOptions(source::RAS, lead)) << "recorded as the first profile";
    EXPECT_FALSE(checker.CheckConnection(source::RAS, lead, true));
    ASSERT_EQ(wizard.inputs.size(), 2u) << "the second profile was not asked about";
    EXPECT_EQ(wizard.inputs[1].ConnectionName, c.second);
    checker.ConfirmNewDefaults();
    ASSERT_EQ(store.records.size(), 2u);
    EXPECT_EQ(ConnDef(store.records[1]).Name(), c.second);

    // Another kind of dial-up entry: its number names a provider, whose entry it finds.
    names.ras = "*99# - Anbieter";
    // In the same-number rows two stored entries begin with "*99#", and the first one stored
    // decides: "NeverThenSameNumber" expects true although the second profile's entry allows
    // recording.
    EXPECT_EQ(checker.GetRecordingOptions(source::RAS, lead), c.firstNeverRecorded);
    EXPECT_EQ(lead, 7) << "the provider's entry was not found";
}

// Crosses the two ways the first entry can arise with three kinds of second name: the same number,
// another number and no number at all.
INSTANTIATE_TEST_SUITE_P(
    Rows, OneTargetPerProfile,
    ::testing::Values(SecondProfile{"TemplateThenSameNumber", false, "*99# - UMTS-B"},
                      SecondProfile{"TemplateThenOtherNumber", false, "*88# - UMTS-B"},
                      SecondProfile{"TemplateThenNoNumber", false, "UMTS-B"},
                      SecondProfile{"NeverThenSameNumber", true, "*99# - UMTS-B"},
                      SecondProfile{"NeverThenOtherNumber", true, "*88# - UMTS-B"},
                      SecondProfile{"NeverThenNoNumber", true, "UMTS-B"}),
    [](const ::testing::TestParamInfo<SecondProfile>& info) { return info.param.name; });

// Whether a name is one profile's is decided for that name, whatever name was looked up last:
// the lead time of the recalculation, of a hand-made entry or of the restore, and the new entry
// stored at the end of a connection after a held start was looked up, find only the profile's
// own entry, never another profile's through the shared "*99#". The name of a profile that is
// gone by then stays the name of one profile.
TEST_F(ClassifierTest, EveryLookUpOfAProfileFindsOnlyItsOwnEntry) {
    store.records = {Entry("*99# - UMTS-A", "anna", 0, 12)};
    names.oneTargets = {"*99# - UMTS-A", "*99# - UMTS-B"};
    std::int32_t lead = 0;
    // This name is not among the single profiles. Looking it up first shows that the answers below
    // do not depend on the kind of the previous name.
    names.ras = "DSL-Zugang";
    EXPECT_FALSE(checker.GetRecordingOptions(source::RAS, lead)); // the last name looked up
    struct Row {
        const char* name;
        std::int32_t lead;
    };
    // B shares "*99#" with A but gets no lead time, A gets its own 12, and "Anbieter", which is
    // not a single profile, reaches A's entry through the number.
    for (const Row& row : {Row{"*99# - UMTS-B", kNoOwnLeadTime}, Row{"*99# - UMTS-A", 12},
                           Row{"*99# - Anbieter", 12}}) // a provider's entry: found by its number
        EXPECT_EQ(checker.GetLeadTime(row.name, "anna"), row.lead) << row.name;

    // B's start asks the wizard; before B ends, a held start of another link is looked up, and
    // B's profile is deleted.
    wizard.script = {NewConnectionWizardResult{.Manual = true}};
    names.ras = "*99# - UMTS-B";
    EXPECT_FALSE(checker.CheckConnection(source::RAS, lead, true));
    ASSERT_EQ(wizard.inputs.size(), 1u);
    names.ras = "DSL-Zugang";
    EXPECT_FALSE(checker.GetRecordingOptions(source::RAS, lead));
    // If the stored name were judged by the current list alone, B would now match A's entry
    // through "*99#" and its own would never be added.
    names.oneTargets.erase("*99# - UMTS-B");
    checker.ConfirmNewDefaults();
    ASSERT_EQ(store.records.size(), 2u) << "B's entry was taken for A's";
    EXPECT_EQ(ConnDef(store.records[1]).Name(), "*99# - UMTS-B");
    // B is no longer listed and A's entry with 12 stands first in the store, yet B's own entry
    // with 7 has to be found.
    EXPECT_EQ(checker.GetLeadTime("*99# - UMTS-B", "anna"), 7);
}

TEST_F(ClassifierTest, TemplateApplication) {
    ini.PhoneFiles = {"phone.t02"};
    TConnectionTemplate t;
    t.TariffFile = "PHONE.T02";
    t.Zone = "Ortsnetz";
    t.CityPlus = true;
    t.TenPlusActive = true;
    t.Rabatt = 0.15;
    t.Provider = "Neu-Net";
    t.ProviderActive = true;
    // With no provider of their own, the user can get "Neu-Net" only if the checker adds it, which
    // it does because the name is known.
    host.userProviders.clear();
    checker.ApplyTemplate(t, false);
    EXPECT_EQ(ini.PhoneFiles.size(), 1u); // already chosen (case does not matter)
    EXPECT_EQ(host.reloads, 0);
    EXPECT_EQ(host.zone, "Ortsnetz");
    EXPECT_EQ(host.provider, "Neu-Net");
    EXPECT_TRUE(host.userProviders.count("Neu-Net"));
    EXPECT_TRUE(ini.CityPlus.ACTIVE);
    EXPECT_EQ(ini.RABATT, 0.15);
    EXPECT_FALSE(ini.ISDNDouble);

    // A new tariff file that can be compiled is added, saved and loaded; an unknown provider
    // leaves the user without one.
    t.TariffFile = "PHONE.T05";
    // Not in knownProviders, so it is not added to the user's list. The "Neu-Net" chosen by the
    // first template is cleared as well.
    t.Provider = "Weg-Net";
    // The reload fails after the file has been added and saved. That gives a message but does not
    // take the file out of the list again.
    host.reloadOk = false;
    host.answers = {mrOk, mrOk};
    checker.ApplyTemplate(t, true);
    EXPECT_EQ(ini.PhoneFiles, (std::vector<std::string>{"phone.t02", "PHONE.T05"}));
    EXPECT_EQ(host.phoneFileSaves, 1);
    ASSERT_EQ(host.messages.size(), 2u);
    EXPECT_EQ(host.messages[0].rfind("Beim Laden der notwendigen Tarifstruktur", 0), 0u);
    EXPECT_EQ(host.messages[1].rfind("Der für diese Verbindung notwendige Provider ist nicht vorhanden", 0), 0u);
    EXPECT_EQ(host.provider, "");
    EXPECT_TRUE(ini.ISDNDouble);

    // A file that cannot be provided is reported and not kept.
    t.TariffFile = "PHONE.T99";
    // Without a provider name the only complaint left is the one about the tariff file.
    t.Provider.clear();
    checker.ApplyTemplate(t, false);
    EXPECT_EQ(ini.PhoneFiles.size(), 2u);
    // Messages from the earlier steps are still in the list, so the newest one is checked.
    EXPECT_EQ(host.messages.back().rfind("Kalmora konnte die benötigte Tarifstruktur nicht laden", 0), 0u);
}

TEST_F(ClassifierTest, VermittlaNumberIsTheWholeNumberBeforeTheDash) {
    // Only a part made up wholly of digits counts: "019x - A" gives nothing, not "019". A number
    // without a dash is taken as it is.
    for (auto [reported, number] : std::vector<std::pair<std::string, std::string>>{
             {"0191011 - T-Online", "0191011"}, {"T-Online", ""}, {"019x - A", ""}, {"0191011", "0191011"}}) {
        names.vermittla = reported;
        wizard.inputs.clear();
        std::int32_t lead = 0;
        checker.CheckConnection(source::Vermittla, lead, true);
        // No row is ended by ConfirmNewDefaults, so no entry is stored and the wizard opens again
        // for each.
        ASSERT_EQ(wizard.inputs.size(), 1u);
        EXPECT_EQ(wizard.inputs[0].Number, number) << reported;
    }
}

TEST_F(ClassifierTest, ApplyThenConfirmRestoresAndMidConnectionSaveWritesTheUsersValues) {
    // The user's values are chosen against the entry's: discount 0.05 against 0.1, CityPlus on
    // against off, a provider against none. Each can then be told apart before, during and after
    // the connection.
    ini.RABATT = 0.05;
    ini.CityPlus.ACTIVE = true;
    host.provider = "Müller-Net";
    store.records = {Entry("Arcor", "anna", conndef::OptCityWeekend | conndef::OptBundling)};
    names.ras = "Arcor";
    std::int32_t lead = 0;
    checker.CheckConnection(source::RAS, lead, true);
    ASSERT_TRUE(checker.RestoreSettings);
    EXPECT_EQ(ini.RABATT, 0.1);
    EXPECT_TRUE(ini.CityWeekend.ACTIVE);
    EXPECT_FALSE(ini.CityPlus.ACTIVE);
    EXPECT_TRUE(ini.ISDNDouble);
    // The entry lacks the provider option, which means no provider for this connection, not that
    // the user's is kept.
    EXPECT_EQ(host.provider, "");
    EXPECT_EQ(host.category, 4);

    // A save in mid-connection writes the user's own values; the entry's stay live.
    double savedRabatt = -1;
    bool savedCW = true, savedCP = false;
    host.onSave = [&] {
        savedRabatt = ini.RABATT;
        savedCW = ini.CityWeekend.ACTIVE;
        savedCP = ini.CityPlus.ACTIVE;
    };
    checker.SaveTariffOptions();
    EXPECT_EQ(savedRabatt, 0.05);
    EXPECT_FALSE(savedCW);
    EXPECT_TRUE(savedCP);
    // The user's values were put in place only for the save; afterwards the running connection
    // goes on with the entry's.
    EXPECT_EQ(ini.RABATT, 0.1);
    EXPECT_TRUE(ini.CityWeekend.ACTIVE);

    // The host lives longer than the locals which the callback holds by reference, so it is
    // removed before they go.
    host.onSave = nullptr;
    // The same call that stores new entries also ends an applied one. As RestoreSettings is set
    // and there is nothing new, it gives the settings back without a message.
    checker.ConfirmNewDefaults();
    EXPECT_EQ(ini.RABATT, 0.05);
    EXPECT_TRUE(ini.CityPlus.ACTIVE);
    EXPECT_FALSE(ini.ISDNDouble);
    EXPECT_EQ(host.zone, "City");
    EXPECT_EQ(host.provider, "Müller-Net");
    // One save in mid-connection and one when the user's settings are restored.
    EXPECT_EQ(host.saves, 2);
    EXPECT_TRUE(host.messages.empty());
}

TEST_F(ClassifierTest, ApplyReportsMissingZoneAndProvider) {
    TConnectionDefault e = Entry("Arcor", "anna", conndef::OptProvider);
    ConnDef(e).SetZone("Mond");
    ConnDef(e).SetProviderName("Weg-Net");
    // A missing zone or provider does not make the call fail: it returns true, reports first the
    // zone and then the provider, and leaves the old zone selected.
    EXPECT_TRUE(checker.ApplyDefaults(e, true));
    ASSERT_EQ(host.messages.size(), 2u);
    EXPECT_EQ(host.messages[0].rfind("Der Tarif \"Mond\" konnte nicht gefunden werden!", 0), 0u);
    EXPECT_EQ(host.messages[1].rfind("Kalmora konnte den Provider \"Weg-Net\" nicht finden!", 0), 0u);
    EXPECT_EQ(host.zone, "City");
    EXPECT_EQ(host.menuUpdates, 0); // the router leaves the menus alone
}

TEST_F(ClassifierTest, GetLeadTime) {
    store.records = {Entry("Arcor", "anna", 0, 30), Entry("Nolead", "anna"), Entry("Off", "anna", conndef::OptIgnore, 9)};
    EXPECT_EQ(checker.GetLeadTime("Arcor", "anna"), 30);
    EXPECT_EQ(checker.GetLeadTime("Nolead", "anna"), kNoOwnLeadTime);
    // A disabled entry gives no lead time although 9 is stored in it.
    EXPECT_EQ(checker.GetLeadTime("Off", "anna"), kNoOwnLeadTime);
    EXPECT_EQ(checker.GetLeadTime("Unbekannt", "anna"), kNoOwnLeadTime);
    store.records.insert(store.records.begin(), Entry("Standardeinstellungen", "anna", 0, -20));
    // As in the connection lookup the catch-all comes first, so its -20 replaces the 30 of
    // "Arcor". Negative lead times are passed on unchanged.
    EXPECT_EQ(checker.GetLeadTime("Arcor", "anna"), -20);
}

} // namespace
} // namespace kalmora::test
