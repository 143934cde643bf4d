// The tariff data at start-up over a fixture data folder: the connection-defaults file of a
// foreign size, the stale sources compiled through the wait window, the first zone selected,
// the 10plus switch, and the end of the program without any tariff.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "engine/TCalcFileIO.h"
#include "settings/TIniEntries.h"
#include "test_fileio_fixture.h"

namespace kalmora::test {
namespace {

namespace fs = std::filesystem;

// The wait window as the engine sees it: compiles with a progress that records each step.
class RecordingWaitWindow : public IRateCompileWindow, public IProgress {
public:
    // Compiles inside the call with this object as the progress, so once it returns the steps,
    // pumps and source list are complete and a test can compare them without waiting.
    void ShowModal(TRateReaderClass& reader, const std::vector<std::string>& sources) override {
        ++shown;
        shownSources = sources;
        CompileRateSources(reader, sources, this);
    }
    void setStepText(const std::string&) override {}
    void setPercent(int p) override { percents.push_back(p); }
    void pump() override { ++pumps; }
    int shown = 0, pumps = 0;
    std::vector<int> percents;
    std::vector<std::string> shownSources;
};

// Notes each zone selection, then hands it to the engine's own CheckZone, so the answer the
// start-up code gets is the engine's and not a fixed true.
class SelectingShell : public RecordingShell {
public:
    bool SelectTariffZone(std::int32_t s, std::int32_t z, bool force) override {
        selections.push_back({s, z, force});
        return engine && engine->CheckZone(s, z);
    }
    // Counted rather than flagged, so a test can tell one close from several.
    void CloseStartWindow(bool) override { ++startWindowClosed; }
    struct Selection {
        std::int32_t s, z;
        bool force;
    };
    std::vector<Selection> selections;
    // Not owned. While it is null SelectTariffZone answers false, so SetUp must set it before
    // CheckDataAtStartup runs.
    TCalcFileIO* engine = nullptr;
    int startWindowClosed = 0;
};

// Puts a full engine in the place of the base fixture's io, over the same data folder, with the
// tariff sources in a program folder of their own. The save callbacks only count, so a test sees
// how often settings would be saved.
class DataStartupTest : public FileIOTest {
protected:
    void SetUp() override {
        FileIOTest::SetUp();
        // From here on io is null: tests of this class go through engine.
        io.reset();
        program = dirs.root / "program";
        fs::create_directories(program);
        // Set before the engine is built, because the engine receives services in its constructor.
        services.shell = &mainShell;
        engine = std::make_unique<TCalcFileIO>(ini, services);
        engine->SetTariffFolders(program, data);
        engine->CompileWindow = &wait;
        engine->SaveSettings = [this] { ++settingsSaves; };
        engine->SaveTariffUpdatesAvail = [this] { ++updateFlagSaves; };
        mainShell.engine = engine.get();
        // Start with the source check on and no update pending; a test that wants the compile step
        // skipped turns DontCheckRatesFiles on itself.
        ini.ExtendedCfg.DontCheckRatesFiles = false;
        ini.TariffUpdatesAvail = false;
    }
    void TearDown() override {
        // The engine was built on the base fixture's settings, services and data folder, so it has
        // to go before the base takes them down.
        engine.reset();
        FileIOTest::TearDown();
    }
    // Sources added without a fixture name share the same contents and differ only by file name.
    // An existing source of that name is replaced.
    void addSource(const std::string& name, const std::string& fixture = "charge-city.rates") {
        fs::copy_file(fs::path(KALMORA_TEST_DATA) / fixture, program / name, fs::copy_options::overwrite_existing);
    }
    // Only the size matters to these tests; the non-zero filler lets a later comparison show that
    // the bytes were left as they were.
    void writeConnDef(std::size_t size) { writeAll("ConnDef.dat", std::string(size, '\x01')); }

    fs::path program;
    SelectingShell mainShell;
    RecordingWaitWindow wait;
    std::unique_ptr<TCalcFileIO> engine;
    int settingsSaves = 0, updateFlagSaves = 0;
};

TEST_F(DataStartupTest, StaleSourcesAreCompiledThroughTheWaitWindowThenZoneZeroIsSelected) {
    addSource("Rates.ct1");
    addSource("Rates.ct2");
    addSource("Rates.ct3");
    // Upper case and in reverse order on purpose: the names must match Phone.ct1 and Phone.ct2
    // regardless of case, and the order must survive into Structures.
    ini.PhoneFiles = {"PHONE.CT2", "PHONE.CT1"};
    // The chosen files exist (an older compile), but their sources changed since.
    for (const char* f : {"Phone.ct1", "Phone.ct2"}) writeAll(f, "old");

    // The old files are no compiled tariff files: the sources are stale and compiled anew.
    EXPECT_TRUE(engine->CheckDataAtStartup());
    EXPECT_EQ(wait.shown, 1);
    EXPECT_EQ(wait.shownSources, (std::vector<std::string>{"Rates.ct1", "Rates.ct2", "Rates.ct3"}));
    // The steps spread from 0 to 100 over the sources: with three of them the first shows 0, the
    // second 50 and the last 100.
    EXPECT_EQ(wait.percents, (std::vector<int>{0, 50, 100}));
    EXPECT_EQ(wait.pumps, 3);
    EXPECT_EQ(mainShell.startWindowClosed, 1);
    // No setting names this file, yet its source is compiled too; only the two chosen files become
    // structures.
    EXPECT_TRUE(fs::exists(data / "Phone.ct3"));
    EXPECT_FALSE(ini.TariffUpdatesAvail);
    // The flag was already off before the start, and it is saved once all the same.
    EXPECT_EQ(updateFlagSaves, 1);

    // Structures in the order of the settings, the menu built, zone 0 of structure 0 current.
    ASSERT_EQ(engine->Structures.size(), 2u);
    EXPECT_EQ(engine->Structures[0]->FileName, "PHONE.CT2");
    EXPECT_EQ(engine->TariffMenu.size(), 2u);
    ASSERT_EQ(mainShell.selections.size(), 1u);
    EXPECT_EQ(mainShell.selections[0].s, 0);
    EXPECT_EQ(mainShell.selections[0].z, 0);
    EXPECT_TRUE(mainShell.selections[0].force);
    EXPECT_EQ(engine->CurrentStructure, 0);
    EXPECT_EQ(engine->CurrentZone, 0);
    EXPECT_FALSE(mainShell.terminateRequested);
}

// A single source has no span to spread over, so its only step must show 100 and not 0; a share
// taken over the count less one would divide by zero here.
TEST_F(DataStartupTest, OneStaleSourceShowsAHundredPercent) {
    addSource("Rates.ct1");
    ini.PhoneFiles = {"PHONE.CT1"};
    writeAll("Phone.ct1", "old");
    EXPECT_TRUE(engine->CheckDataAtStartup());
    EXPECT_EQ(wait.percents, (std::vector<int>{100}));
}

TEST_F(DataStartupTest, WithoutTheCheckNoSourceIsCompiledAndAMissingChosenFileIsNotLoaded) {
    addSource("Rates.ct1");
    addSource("Rates.ct2");
    // Compiled directly through the reader, so Phone.ct1 exists without the window, while
    // Rates.ct2 stays a source with no compiled file.
    ASSERT_TRUE(engine->RateReader().CompileRateFile("Rates.ct1"));
    ini.ExtendedCfg.DontCheckRatesFiles = true;
    ini.TariffUpdatesAvail = false;
    ini.PhoneFiles = {"PHONE.CT1", "PHONE.CT2"};

    EXPECT_TRUE(engine->CheckDataAtStartup());
    EXPECT_EQ(wait.shown, 0);
    EXPECT_FALSE(fs::exists(data / "Phone.ct2"));
    ASSERT_EQ(engine->Structures.size(), 1u);
    // The chosen file that is missing is also dropped from the settings, not merely passed over.
    EXPECT_EQ(ini.PhoneFiles, (std::vector<std::string>{"PHONE.CT1"}));
}

TEST_F(DataStartupTest, TheUpdateFlagForcesTheCheckAndIsClearedEvenWhenNothingIsStale) {
    addSource("Rates.ct1");
    ASSERT_TRUE(engine->RateReader().CompileRateFile("Rates.ct1"));
    // The check is switched off here, so only the update flag can bring it about.
    ini.ExtendedCfg.DontCheckRatesFiles = true;
    ini.TariffUpdatesAvail = true;
    ini.PhoneFiles = {"PHONE.CT1"};
    EXPECT_TRUE(engine->CheckDataAtStartup());
    EXPECT_EQ(wait.shown, 0); // nothing stale: no window
    EXPECT_FALSE(ini.TariffUpdatesAvail);
    EXPECT_EQ(updateFlagSaves, 1);
}

TEST_F(DataStartupTest, WithoutAnyTariffTheProgramEndsWithExitCodeOne) {
    // Neither a source nor a compiled file matches this name, so no structure can be loaded.
    ini.PhoneFiles = {"PHONE.XYZ"};
    messages.expect("Kalmora konnte keine Tarifinformationen finden. Anwendung wird beendet!");
    EXPECT_FALSE(engine->CheckDataAtStartup());
    EXPECT_TRUE(mainShell.terminateRequested);
    EXPECT_EQ(mainShell.exitCode, 1);
    EXPECT_TRUE(ini.PhoneFiles.empty());
    EXPECT_EQ(settingsSaves, 1);
    // At least once: the number of closes on this path is deliberately left open.
    EXPECT_GE(mainShell.startWindowClosed, 1);
    EXPECT_EQ(messages.shown.at(0).kind, mkFehler);
}

TEST_F(DataStartupTest, AFirstStructureAskingForTenPlusSwitchesItOn) {
    // Rates.tst sets Activate10plus=YES.
    addSource("Rates.tst", "Rates.tst");
    // Compiled ahead because the next line turns the start-up check off.
    ASSERT_TRUE(engine->RateReader().CompileRateFile("Rates.tst"));
    ini.ExtendedCfg.DontCheckRatesFiles = true;
    ini.PhoneFiles = {"PHONE.TST"};
    ini.RabatteActive = false;
    EXPECT_TRUE(engine->CheckDataAtStartup());
    EXPECT_TRUE(ini.RabatteActive);
    EXPECT_EQ(settingsSaves, 1);
    // Already on: nothing saved again.
    EXPECT_TRUE(engine->CheckDataAtStartup());
    EXPECT_EQ(settingsSaves, 1);
}

// Provides one compiled tariff and turns the source check off, so start-up succeeds and the
// outcome depends on ConnDef.dat alone.
class ConnDefAtStartupTest : public DataStartupTest {
protected:
    void SetUp() override {
        DataStartupTest::SetUp();
        addSource("Rates.ct1");
        ASSERT_TRUE(engine->RateReader().CompileRateFile("Rates.ct1"));
        ini.ExtendedCfg.DontCheckRatesFiles = true;
        ini.PhoneFiles = {"PHONE.CT1"};
    }
};

TEST_F(ConnDefAtStartupTest, TwoOldRecordsAreConverted) {
    writeConnDef(2 * OldConnDefRecordSize);
    EXPECT_TRUE(engine->CheckDataAtStartup());
    // The record count is kept: two records of the old size become two of the current one.
    EXPECT_EQ(readAll("ConnDef.dat").size(), 2 * ConnDefRecordSize);
}

TEST_F(ConnDefAtStartupTest, AFileOfNeitherSizeIsCopiedAsideThenDeletedAfterTheMessage) {
    // Must remain a multiple of neither record size; if either size changes, check this number
    // again.
    writeConnDef(1000);
    messages.expect("Die Datei zur Speicherung der Voreinstellungen für Verbindungen besitzt eine ungültige Größe. "
                    "Die Datei wird gelöscht!");
    EXPECT_TRUE(engine->CheckDataAtStartup());
    EXPECT_FALSE(fs::exists(data / "ConnDef.dat"));
    // The clock of the fixture stands at 15.03.2005 10:00:00.
    const fs::path aside = data / "ConnDef.dat.defekt-20050315-100000";
    ASSERT_TRUE(fs::exists(aside));
    // The full 1000 bytes are in the copy, so deleting the original loses nothing.
    EXPECT_EQ(fs::file_size(aside), 1000u);
    EXPECT_EQ(messages.shown.at(0).kind, mkFehler);
}

TEST_F(ConnDefAtStartupTest, AnEmptyFileAndAFileOfWholeRecordsAreLeftAlone) {
    // Zero bytes hold no record, but the file must not be taken for one of a foreign size and
    // deleted.
    writeConnDef(0);
    EXPECT_TRUE(engine->CheckDataAtStartup());
    EXPECT_TRUE(fs::exists(data / "ConnDef.dat"));
    writeConnDef(2 * ConnDefRecordSize);
    EXPECT_TRUE(engine->CheckDataAtStartup());
    EXPECT_EQ(readAll("ConnDef.dat"), std::string(2 * ConnDefRecordSize, '\x01'));
}

TEST_F(DataStartupTest, EnsurePhoneFileCompilesOnlyWhatIsMissing) {
    addSource("Rates.ct1");
    // Neither a valid compiled file nor backed by a source, so the true below rests on the file's
    // presence alone.
    writeAll("Phone.ct2", "not compiled by us");
    EXPECT_TRUE(engine->EnsurePhoneFile("PHONE.CT2")); // found without regard to case
    EXPECT_EQ(readAll("Phone.ct2"), "not compiled by us");
    // Asking for one file must not compile the other sources along with it.
    EXPECT_FALSE(fs::exists(data / "Phone.ct1"));
    EXPECT_TRUE(engine->EnsurePhoneFile("Phone.ct1"));
    EXPECT_TRUE(fs::exists(data / "Phone.ct1"));
    // Refused although Phone.ct1 exists by now: the name carries a folder part.
    EXPECT_FALSE(engine->EnsurePhoneFile("../Phone.ct1"));
}

} // namespace
} // namespace kalmora::test
