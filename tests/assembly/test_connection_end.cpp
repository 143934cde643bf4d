// The program as main() assembles it, in this process: the end of a connection. Its summary
// neither holds the record nor stops the monitors, and its answer never lands in the middle of a
// walk over the stored connections or a busy command (which it leaves busy); a data file that
// cannot be opened during a connection ends the program with the connection stored, or kept for
// the next start, while a link planted at one is refused and ends nothing; a store that failed for
// a cause nobody knows is captioned so; a zone that charges nothing with a provider in use shows
// the provider's charges; the next connection that comes while the end waits for the user is
// stored with its own times; "Beenden" waits for the summary.
#include <QComboBox>
#include <QLabel>
#include <QTimer>
#include <QToolButton>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <future>
#include <optional>
#include <stdexcept>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "ProgramInProcess.h"
#include "dialogs/TReCalculateDlg.h"
#include "reports/ui/TStatistikOptionsDlg.h"
#include "shell/assembly/SystemEvents.h"
#include "shell/commands/ExitSequence.h"
#include "shell/main/ActionRegistry.h"
#include "support/NoFreeDescriptors.h"
#include "support/PumpUntil.h"
#include "support/ReadOnlyFile.h"
#include "engine/CrashFile.h"
#include "engine/TProviderClass.h"
#include "engine/UserRecords.h"
#include "platform/Paths.h"
#include "shell/road/ConnectionRoad.h"
#include "support/FakeSystemClock.h"
#include "support/ProviderTariffs.h"
#include "support/StoredConnection.h"
#include "support/StoredSettings.h"

namespace kalmora {
namespace {

namespace fs = std::filesystem;
using test::kDslDevice;
using test::kDslName;
using test::pumpUntil;

// The tariff of the program folder with a third zone that charges nothing (Internet by call).
std::string FreeZoneTariff() {
    std::string t = test::kCityTariff;
    auto after = [&t](const std::string& line, const std::string& more) { t.insert(t.find(line) + line.size(), more); };
    after("2=&Fern,FERN\n", "3=F&rei,FREI\n");
    after("FERN=0\n", "FREI=0\n");
    return t + "[FREIWERKTAG]\n1=23456|0/0/0/00:00-23:59/60/0/0101-3112,Frei\n"
               "[FREISASO]\n1=178|0/0/0/00:00-23:59/60/0/0101-3112,Frei\n";
}

class ConnectionEnd : public test::ProgramInProcess {
protected:
    // Anna's home: the DSL connection known (no wizard), no lead time, the crash-recovery file
    // written every ten seconds and stored at the next start without asking.
    void prepareHome(const std::function<void(TIniEntries&)>& more = {}) {
        start();
        storeDefaults(kDslName);
        restartWith([&](TIniEntries& ini) {
            ini.CT = 0;
            ini.ShowConnDiscDlg = false;
            ini.ExtendedCfg.CrashRecoveryEnabled = true;
            ini.ExtendedCfg.CrashRecoveryInterval = 10;
            ini.ExtendedCfg.RequestOnCrashRecovery = false;
            if (more) more(ini);
        });
    }
    // The summary is shown at every end with no category chosen before, and the category
    // "Arbeit" is there to choose: its id.
    int prepareSummaryWithWork(const std::function<void(TIniEntries&)>& more = {}) {
        prepareHome([&](TIniEntries& ini) {
            ini.ShowConnDiscDlg = true;
            ini.LastSelectedCategory = 0;
            if (more) more(ini);
        });
        TCategory work;
        if (!shell->Engine().SetCategory(work, "Arbeit", "") || !shell->Engine().SaveCategories())
            ADD_FAILURE() << "the category was not stored";
        return work.id;
    }
    int connection = 10; // the number of NetworkManager's next active connection
    // NetworkManager brings the DSL connection up, and the program meters it.
    void dialUp() {
        activate(++connection, kDslName, "pppoe", kDslDevice);
        ASSERT_TRUE(passUntil([this] { return metering(); })) << "not metered";
    }
    void hangUp() {
        deactivate(connection);
        ASSERT_TRUE(passUntil([this] { return !metering(); })) << "the end was not seen";
    }
    // Anna's home with the DSL connection under way for 25 s, the crash-recovery file written
    // meanwhile: the connection's start.
    std::int32_t connectionUnderWay() {
        prepareHome();
        dialUp();
        const std::int32_t begin = secondOfDay(clk.t);
        pass(25);
        shell->Road().Keeper().File().Settle(); // the saves are written on the disk's thread
        EXPECT_TRUE(fs::exists(shell->Road().Keeper().File().Path()));
        return begin;
    }
    // A start stores the connection that began at `begin`, kept in `crashFile`, and removes the file.
    void storedByTheStart(std::int32_t begin, const fs::path& crashFile) {
        start();
        const auto records = stored();
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(Conn(records[0]).Start(), begin);
        EXPECT_GE(Conn(records[0]).Duration(), 20);
        shell->Road().Keeper().File().Settle(); // the disk has done what it was asked
        TCrashBuffer left;
        EXPECT_FALSE(CrashRecoveryFile(crashFile).ReadCrashFile(left)) << "no connection left in it";
    }
    std::uint8_t category(const TConnectionRecord& r) const { return Conn(r).CategoryId(); }
    // A connection of five seconds has ended and its summary waits for the user: the id of
    // "Arbeit" to choose in it.
    int summaryWaitingForTheUser() {
        const int workId = prepareSummaryWithWork();
        EXPECT_GT(workId, 0);
        dialogs.holdConnDisc = true;
        dialUp();
        pass(5);
        hangUp();
        EXPECT_TRUE(dialogs.ConnDiscOpen());
        return workId;
    }
};

// ---- the summary ---------------------------------------------------------------------------------

// Three connections, each of the later two while the summary of the one before is still open:
// each record is on disk when its summary opens, each is metered from its own start, and the
// category chosen in a summary, while the next connection already runs, is written into its
// record.
TEST_F(ConnectionEnd, TheSummaryNeitherHoldsTheRecordNorBlindsTheMonitors) {
    const int workId = prepareSummaryWithWork();
    ASSERT_GT(workId, 0);
    dialogs.holdConnDisc = true; // each summary waits for the user
    dialogs.connDiscAnswer = {false, 1, workId, false};
    struct Row {
        const char* name;
        int gap, length;  // seconds after the end before, seconds long
        bool chooseWork;  // "Arbeit" chosen in its summary, else "Keine Kategorie"
    };
    const Row rows[] = {{"A", 0, 5, true}, {"B", 1, 6, false}, {"C", 2, 4, true}};
    auto choice = [&](const Row& r) {
        return r.chooseWork ? ConnDiscAnswer{false, 1, workId, false} : ConnDiscAnswer{false, 0, 0, false};
    };
    std::vector<std::int32_t> begins;
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const Row& row = rows[i];
        SCOPED_TRACE(row.name);
        pass(row.gap);
        begins.push_back(secondOfDay(clk.t));
        dialUp();
        // Chosen in the summary of the connection before, while this one runs.
        if (i > 0) {
            ASSERT_TRUE(dialogs.ConnDiscOpen());
            dialogs.AnswerConnDisc(choice(rows[i - 1]));
        }
        pass(row.length - (secondOfDay(clk.t) - begins.back()));
        hangUp();
        EXPECT_EQ(stored().size(), i + 1) << "not on disk when the summary opens";
        EXPECT_TRUE(dialogs.ConnDiscOpen());
        EXPECT_EQ(dialogs.connDiscRequests.size(), i + 1);
    }
    dialogs.AnswerConnDisc(choice(rows[2]));
    const auto records = stored();
    ASSERT_EQ(records.size(), std::size(rows));
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(rows[i].name);
        EXPECT_NEAR(Conn(records[i]).Start(), begins[i], 2);
        EXPECT_NEAR(Conn(records[i]).Duration(), rows[i].length, 2);
        EXPECT_EQ(category(records[i]), rows[i].chooseWork ? workId : 0);
    }
    EXPECT_EQ(shell->Ini().LastSelectedCategory, workId);
}

// "NICHT mehr anzeigen" and the category chosen in the summary are on disk once it is answered,
// not only after a normal end of the program: a run killed afterwards keeps them.
TEST_F(ConnectionEnd, TheSummarysChoiceIsKeptWhenItIsAnswered) {
    const int workId = summaryWaitingForTheUser();
    ASSERT_TRUE(dialogs.ConnDiscOpen());
    dialogs.AnswerConnDisc(ConnDiscAnswer{true, 1, workId, false});
    ASSERT_FALSE(dialogs.ConnDiscOpen());
    TIniEntries stored;
    test::LoadStoredSettings(stored, programDir.string()); // as the next start reads them, now
    EXPECT_FALSE(stored.ShowConnDiscDlg);
    EXPECT_EQ(stored.LastSelectedCategory, workId);
}

// ---- the answer and the walks over the stored connections ------------------------------------------

// What the user does in the main window while the summary's answer is on its way.
enum class WhileAnswering { Recalculate };
struct WalkCase {
    const char* name;
    WhileAnswering act;
};
void PrintTo(const WalkCase& c, std::ostream* os) { *os << c.name; }

class AnswerDuringAWalk : public ConnectionEnd, public ::testing::WithParamInterface<WalkCase> {};

// The summary stays open over a stored connection, the month holds 60 entries, every command
// reads them again; the user's choice arrives as the next event while the user works on the
// month: it reaches the record once the month is recalculated, never in the
// middle (where it freed the entries being read, or was written over by the recalculation's copy).
TEST_P(AnswerDuringAWalk, TheChoiceLandsInItsRecordOnceTheWalkHasEnded) {
    const int workId = prepareSummaryWithWork([](TIniEntries& ini) { ini.ExtendedCfg.CLRCACHE = true; });
    for (int i = 0; i < 59; ++i) {
        const int day = 1 + i / 4; // the 1st to the 15th
        test::StoredConnection c{"Anna", (day < 10 ? "0" : "") + std::to_string(day) + "032026", 36000 + i % 4 * 600};
        c.tariff = shell->Engine().CurrentFileName;
        ASSERT_TRUE(test::StoreConnection(shell->Engine(), c));
    }
    dialogs.holdConnDisc = true;
    dialUp();
    const std::int32_t begin = secondOfDay(clk.t);
    pass(5);
    hangUp();
    ASSERT_TRUE(dialogs.ConnDiscOpen());
    ASSERT_EQ(stored().size(), 60u);

    // Posted as the command's last step before its walk (the command may let the loop run before).
    auto answerSoon = [&] { QTimer::singleShot(0, [&] { dialogs.AnswerConnDisc({false, 1, workId, false}); }); };
    switch (GetParam().act) {
    case WhileAnswering::Recalculate:
        answer("TStatistikOptionsDlg", [&](QDialog& d) {
            answerSoon();
            auto& prompt = dynamic_cast<TStatistikOptionsDlg&>(d);
            prompt._MonthEdit->SetValue(3);
            prompt._YearEditMonth->SetValue(2026);
            prompt.OKBtn->click();
        });
        ModalAnswers::push([](QDialog& d) {
            dynamic_cast<TReCalculateDlg&>(d).TimerTimer();
            return d.result();
        });
        ASSERT_TRUE(shell->Main().Actions().trigger("NeuberechnungderVerbindungsinformationen1"));
        break;
    }
    QCoreApplication::processEvents();
    EXPECT_FALSE(dialogs.ConnDiscOpen());
    EXPECT_TRUE(messages.done());

    const auto records = stored();
    ASSERT_EQ(records.size(), 60u);
    int chosen = 0;
    for (const auto& r : records) {
        const bool theConnection = Conn(r).Date() == "16032026" && Conn(r).Start() == begin;
        EXPECT_EQ(category(r), theConnection ? workId : 0) << Conn(r).Date() << " " << Conn(r).Start();
        chosen += theConnection;
    }
    EXPECT_EQ(chosen, 1);
}

INSTANTIATE_TEST_SUITE_P(Commands, AnswerDuringAWalk,
                         ::testing::Values(WalkCase{"Recalculate", WhileAnswering::Recalculate}),
                         [](const ::testing::TestParamInfo<WalkCase>& info) { return info.param.name; });

// A category chosen while a message of the program is open waits for the event loop; when the
// program ends before the loop comes round, the end writes it.
TEST_F(ConnectionEnd, ACategoryThatWaitedForTheEventLoopIsWrittenAtTheEnd) {
    const int workId = summaryWaitingForTheUser();
    ASSERT_TRUE(dialogs.ConnDiscOpen());
    messages.expect("Bitte warten");
    messages.whileShown = [&](const test::ScriptedMessages::Shown&) {
        dialogs.AnswerConnDisc({false, 1, workId, false});
    };
    shell->Engine().Services.messages->ProgMsgBox("Bitte warten", "", mkInformation, mbOK);
    messages.whileShown = nullptr;
    ASSERT_EQ(category(stored().at(0)), 0) << "written inside the message";
    end(); // as main() ends after its loop has returned
    const auto records = stored();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(category(records[0]), workId);
}

// ---- a data file that cannot be opened -----------------------------------------------------------

struct FatalCase {
    const char* name;
    int unopenable;                    // opens fail until this many access errors are told (0: while it ends)
    std::vector<const char*> messages; // what the user is told, in order
    bool keptForNextStart;             // the crash-recovery file keeps the connection
    const char* toldAtNextStart = nullptr; // what the next start that stores it says
    // At the next start the disk's thread is behind: what the start hands it after its last wait
    // (the removal of the journal it completed) waits until the start-up is done.
    bool diskBehindAtNextStart = false;
};
void PrintTo(const FatalCase& c, std::ostream* os) { *os << c.name; }

class FatalOpen : public ConnectionEnd, public ::testing::WithParamInterface<FatalCase> {};

// The user looks at February during a connection in March, and February's file cannot be
// opened: the program ends with an exit status that says it failed, and the running connection
// is stored; where March's files cannot be
// opened either, it stays in the crash-recovery file and the next start stores it.
TEST_P(FatalOpen, TheRunningConnectionIsStoredOrKeptForTheNextStart) {
    const FatalCase& c = GetParam();
    const std::int32_t begin = connectionUnderWay();
    const fs::path crashFile = shell->Road().Keeper().File().Path();
    // No open succeeds (the process is at its limit of open files) until the user has been told
    // of as many failed opens as the case has.
    std::optional<test::NoFreeDescriptors> none;
    int told = 0;
    messages.whileShown = [&](const test::ScriptedMessages::Shown& shown) {
        if (shown.text.find("Fehler beim Öffnen von") != std::string::npos && ++told == c.unopenable) none.reset();
    };
    for (const char* m : c.messages) messages.expect(m);
    none.emplace();
    ASSERT_TRUE(none->Active());
    shell->Main().MonthsComboBox->setCurrentIndex(1); // February
    none.reset();
    messages.whileShown = nullptr;
    EXPECT_TRUE(messages.done());
    EXPECT_FALSE(metering());
    EXPECT_TRUE(shell->Main().State.AnotherInstance) << "the program does not end";
    EXPECT_EQ(shell->ExitCode(), std::optional<int>(1)) << "the exit status says the program failed";
    end(); // as main() ends after its message loop
    TCrashBuffer left;
    EXPECT_EQ(CrashRecoveryFile(crashFile).ReadCrashFile(left), c.keptForNextStart);
    EXPECT_EQ(stored().size(), c.keptForNextStart ? 0u : 1u);

    if (c.toldAtNextStart) messages.expect(c.toldAtNextStart);
    if (c.diskBehindAtNextStart) aroundStartUp = [this](const std::function<void()>& startUp) {
        TCalcFileIO& e = shell->Engine();
        DataDisk& disk = shell->Road().Keeper().File().Disk();
        std::optional<std::promise<void>> held;
        auto hold = [&] {
            held.emplace();
            disk.Post([h = held->get_future().share()] { h.wait(); });
        };
        auto release = [&] {
            if (held) held->set_value();
            held.reset();
        };
        // What the start waits for is done at once; what it hands the disk after waits.
        const auto wait = e.AwaitDisk;
        e.AwaitDisk = [&](DiskMarkRef mark, DiskState wanted) {
            release();
            wait(std::move(mark), wanted);
            hold();
        };
        hold();
        startUp();
        e.AwaitDisk = wait;
        release();
    };
    storedByTheStart(begin, crashFile);
    aroundStartUp = nullptr;
    EXPECT_TRUE(messages.done());
}

INSTANTIATE_TEST_SUITE_P(
    Files, FatalOpen,
    ::testing::Values(FatalCase{"AnotherPeriod", 1, {"Fehler beim Öffnen von"}, false},
                      FatalCase{"ThePeriodOfTheConnection",
                                0,
                                {"Fehler beim Öffnen von",
                                 // Its journal is written in its reserved room, its record cannot
                                 // be: the journal keeps the connection with its true end (the
                                 // cause told by the access error).
                                 "Die Verbindung bleibt für den nächsten Programmstart gesichert."
                                 // The opens that fail after it tell nothing more: the access
                                 // error that ends the program is told once.
                                },
                                true,
                                "konnte beim letzten Programmlauf nicht gespeichert werden, weil eine Datendatei nicht "
                                "geöffnet werden konnte. Sie ist jetzt gespeichert."},
                      // The journal the next start completed is still there (marked stored) when
                      // the start looks for leftovers once more: it is not completed, nor told,
                      // a second time.
                      FatalCase{"ThePeriodOfTheConnectionWithTheDiskBehind",
                                0,
                                {"Fehler beim Öffnen von", "Die Verbindung bleibt für den nächsten Programmstart gesichert."},
                                true,
                                "konnte beim letzten Programmlauf nicht gespeichert werden, weil eine Datendatei nicht "
                                "geöffnet werden konnte. Sie ist jetzt gespeichert.",
                                true}),
    [](const ::testing::TestParamInfo<FatalCase>& info) { return info.param.name; });

// A store that failed for a cause nobody knows (here something in its middle throws) is told in
// the one message that says what becomes of the connection, captioned "Unbekannter Fehler": the
// cause is not known, so the caption does not call it a failed save. The connection is kept, and
// the next start stores it.
TEST_F(ConnectionEnd, AStoreThatFailedForAnUnknownCauseIsCaptionedSo) {
    prepareHome([](TIniEntries& ini) { ini.ShowConnDiscDlg = true; });
    // The summary's untouched answer is asked in the middle of the store.
    shell->Engine().UntouchedConnDiscAnswer = [](const ConnDiscRequest&) -> ConnDiscAnswer {
        throw std::runtime_error("a cause nobody knows");
    };
    dialUp();
    const std::int32_t begin = secondOfDay(clk.t);
    pass(25);
    shell->Road().Keeper().File().Settle(); // the saves are written on the disk's thread
    const fs::path crashFile = shell->Road().Keeper().File().Path();
    ASSERT_TRUE(fs::exists(crashFile));
    messages.expect("Der Verbindungseintrag konnte aus irgendeinem Grund nicht gespeichert werden! Die Verbindung "
                    "bleibt für den nächsten Programmstart gesichert.");
    hangUp();
    ASSERT_TRUE(passUntil([this] { return messages.done(); })) << "the store's failure was not told";
    EXPECT_EQ(messages.shown.back().caption, "Unbekannter Fehler");
    EXPECT_EQ(messages.shown.back().kind, mkFehler);
    EXPECT_TRUE(stored().empty());
    end();
    storedByTheStart(begin, crashFile);
}

// A link planted by someone else at the connection's period file (here one leading nowhere) is
// refused: the user is told once, in German, why, and the store that fails names the file and the
// reason again; nothing ends while the connection runs, and the connection that could not be
// stored at its end stays in the crash-recovery file until a start can store it.
TEST_F(ConnectionEnd, ARefusedPeriodFileEndsNothingAndLosesNothing) {
    const std::int32_t begin = connectionUnderWay();
    const fs::path crashFile = shell->Road().Keeper().File().Path();
    const fs::path period = dirs.data / "Kalmora" / "C032026.dat", aside = dirs.root / "C032026.dat";
    if (fs::exists(period)) fs::rename(period, aside);
    fs::create_symlink(dirs.root / "nowhere" / "C032026.dat", period);
    messages.expect("wird nicht verwendet: sie verweist auf");
    messages.expect("Der Verbindungseintrag konnte nicht gespeichert werden. Die Datei „" + period.string() +
                    "“ wird nicht verwendet: sie verweist auf");
    hangUp();
    ASSERT_TRUE(passUntil([this] { return messages.done(); })) << "the store's failure was not told";
    // One message says why and what becomes of the connection.
    EXPECT_EQ(messages.shown.back().caption, "Fehler beim Speichern");
    EXPECT_NE(messages.shown.back().text.find(". Die Verbindung bleibt für den nächsten Programmstart gesichert."),
              std::string::npos)
        << messages.shown.back().text;
    EXPECT_FALSE(shell->Main().State.AnotherInstance) << "the program goes on";
    shell->Road().Keeper().File().Settle();
    TCrashBuffer kept;
    EXPECT_TRUE(CrashRecoveryFile(crashFile).ReadCrashFile(kept));
    EXPECT_FALSE(fs::exists(dirs.root / "nowhere"));
    end();

    fs::remove(period);
    if (fs::exists(aside)) fs::rename(aside, period);
    storedByTheStart(begin, crashFile);
}

// The next connection starts while the store of the one before waits for its journal to reach
// the disk (a slow disk: five seconds here): it is kept with the moment it was seen and metered
// from it once the store is through, the crash-recovery file is the one before's until then and
// the next one's after, and both are stored with their own times.
TEST_F(ConnectionEnd, TheNextConnectionUnderTheStoresWaitForTheDiskIsMeteredFromItsStart) {
    const std::int32_t beginA = connectionUnderWay();
    TCalcFileIO& e = shell->Engine();
    const auto wait = e.AwaitDisk;
    ASSERT_TRUE(wait);
    std::int32_t endA = 0, seenB = 0, kept = 0;
    bool waited = false;
    e.AwaitDisk = [&](DiskMarkRef done, DiskState wanted) {
        if (!std::exchange(waited, true)) {
            endA = secondOfDay(clk.t);
            activate(++connection, kDslName, "pppoe", kDslDevice);
            seenB = secondOfDay(clk.t) + 1; // the next pass sees it
            pass(5);
            TCrashBuffer crash;
            EXPECT_TRUE(shell->Road().Keeper().File().ReadCrashFile(crash));
            kept = crash.StartSecond();
        }
        wait(std::move(done), wanted);
    };
    deactivate(connection); // A's end
    ASSERT_TRUE(passUntil([&] { return waited; })) << "the store did not wait for its journal";
    e.AwaitDisk = wait;
    EXPECT_EQ(kept, beginA) << "the file of the connection being stored was replaced";
    ASSERT_TRUE(passUntil([this] { return metering(); })) << "B is not metered after the store";
    const std::int32_t beginB = e.Running.StartSecond;
    EXPECT_GE(beginB, seenB - 1);
    EXPECT_LE(beginB, seenB + 1) << "B is metered from the end of the wait, not from its start";
    pass(12); // more than the interval of the crash-recovery file
    TCrashBuffer crash;
    ASSERT_TRUE(shell->Road().Keeper().File().ReadCrashFile(crash));
    EXPECT_EQ(crash.StartSecond(), beginB) << "the file is not B's once A is stored";
    hangUp();
    const auto records = stored();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(Conn(records[0]).Start(), beginA);
    EXPECT_EQ(Conn(records[0]).End(), endA);
    EXPECT_EQ(Conn(records[1]).Start(), beginB);
}

// A connection metered for a day is split: the first part is stored and the second metered on
// from where it ended. The second part's state is on disk in a file of its own before the first
// part's store writes anything (here: while that store waits for its journal to reach the disk),
// with the first part's entry and zone, from the split on. The link ends during that wait: that
// end is the second part's, written into its file at once, and the part is stored up to it at
// once; nothing is metered after it, no third part is stored and no state is left.
TEST_F(ConnectionEnd, AnEndDuringTheDaySplitsWaitForTheDiskEndsTheSecondPart) {
    prepareHome();
    dialUp();
    const std::int32_t begin = secondOfDay(clk.t);
    const LocalDateTime first = clk.t;
    // A day later but for a few seconds, the connection metered all the while (the clock and the
    // time since the boot move together: no clock was set).
    clk.t = plusSeconds(clk.t, 86390);
    clk.tick += 86390 * 1000LL;
    TCalcFileIO& e = shell->Engine();
    const auto wait = e.AwaitDisk;
    ASSERT_TRUE(wait);
    bool waited = false;
    std::int32_t down = 0;
    const fs::path stateFolder = shell->Road().Keeper().File().Home().parent_path();
    // The states on disk that start on the day of the clock now (not the first part's).
    const auto statesOfToday = [&] {
        std::vector<TCrashBuffer> found;
        char today[16];
        std::snprintf(today, sizeof today, "%02d%02d%04d", clk.t.day, clk.t.month, clk.t.year);
        for (const auto& f : fs::directory_iterator(stateFolder)) {
            TCrashBuffer b;
            if (f.path().extension() == ".crash" && CrashRecoveryFile(f.path()).ReadCrashFile(b) &&
                b.StartDate() == today)
                found.push_back(b);
        }
        return found;
    };
    std::vector<TCrashBuffer> atTheStore, afterTheEnd;
    TCrashBuffer firstPart;
    e.AwaitDisk = [&](DiskMarkRef done, DiskState wanted) {
        if (!std::exchange(waited, true)) {
            atTheStore = statesOfToday();
            EXPECT_TRUE(shell->Road().Keeper().File().ReadCrashFile(firstPart));
            down = secondOfDay(clk.t);
            deactivate(connection);
            pass(3); // the end is seen meanwhile
            afterTheEnd = statesOfToday();
        }
        wait(std::move(done), wanted);
    };
    ASSERT_TRUE(passUntil([&] { return waited; }, 20)) << "the day split's store did not wait for its journal";
    e.AwaitDisk = wait;
    EXPECT_TRUE(passUntil([this] { return !metering(); }, 5)) << "a link that is gone is metered on";
    pass(15);
    const auto records = stored();
    ASSERT_EQ(records.size(), 2u) << "the first part and the second, each once";
    const auto dateText = [](const LocalDateTime& t) {
        char text[16];
        std::snprintf(text, sizeof text, "%02d%02d%04d", t.day, t.month, t.year);
        return std::string(text);
    };
    EXPECT_EQ(Conn(records[0]).Date(), dateText(first));
    EXPECT_EQ(Conn(records[0]).Start(), begin);
    EXPECT_EQ(Conn(records[1]).Date(), dateText(clk.t));
    EXPECT_EQ(Conn(records[1]).Start(), Conn(records[0]).End()) << "the second part begins where the first ended";
    EXPECT_GE(Conn(records[1]).End(), down);
    EXPECT_LE(Conn(records[1]).End(), down + 1) << "the second part is stored up to the end seen";
    EXPECT_FALSE(metering());
    // The second part was on disk while the first was being stored, from where that part ends,
    // with its entry and zone; and with its end once that was seen.
    ASSERT_EQ(atTheStore.size(), 1u) << "the second part's state while the first part is stored";
    EXPECT_EQ(atTheStore[0].StartSecond(), Conn(records[1]).Start());
    EXPECT_EQ(atTheStore[0].Target(), firstPart.Target());
    EXPECT_EQ(atTheStore[0].ZoneName(), firstPart.ZoneName());
    EXPECT_EQ(atTheStore[0].UserName(), firstPart.UserName());
    ASSERT_EQ(afterTheEnd.size(), 1u);
    EXPECT_EQ(afterTheEnd[0].StartSecond(), Conn(records[1]).Start());
    EXPECT_EQ(afterTheEnd[0].TickSecond(), Conn(records[1]).End()) << "the end seen is not in its file";
    ASSERT_TRUE(shell->Road().Keeper().File().Settle());
    EXPECT_TRUE(statesOfToday().empty()) << "a state of the second part outlived its record";
}

// The wall clock steps while a day split's store waits for the disk, after the link's end was seen
// then (the step is taken when the next link is reported): the crash-recovery file keeps the first
// part up to the split, with its store's mark, byte for byte; the moved end is the second part's
// own file's. A kill then would leave the first part once (stored, or offered up to the split)
// and the second part from the split on, never the whole connection over both.
TEST_F(ConnectionEnd, AClockStepDuringTheDaySplitsStoreLeavesTheSplitsMark) {
    prepareHome();
    dialUp();
    clk.t = plusSeconds(clk.t, 86390);
    clk.tick += 86390 * 1000LL;
    TCalcFileIO& e = shell->Engine();
    const auto wait = e.AwaitDisk;
    ASSERT_TRUE(wait);
    const fs::path crashFile = shell->Road().Keeper().File().Path();
    bool waited = false;
    std::optional<std::string> atTheWait, afterTheStep;
    e.AwaitDisk = [&](DiskMarkRef done, DiskState wanted) {
        if (!std::exchange(waited, true)) {
            deactivate(connection);
            pass(2); // the end is seen meanwhile: it is the second part's
            atTheWait = paths::readFile(crashFile);
            // The clock steps five minutes on; the next link is reported (and goes again).
            clk.t = plusSeconds(clk.t, 300);
            activate(++connection, kDslName, "pppoe", kDslDevice);
            pass(1);
            deactivate(connection);
            pass(1);
            afterTheStep = paths::readFile(crashFile);
        }
        wait(std::move(done), wanted);
    };
    ASSERT_TRUE(passUntil([&] { return waited; }, 20)) << "the day split's store did not wait for the disk";
    e.AwaitDisk = wait;
    ASSERT_TRUE(atTheWait && afterTheStep);
    TCrashBuffer before, after;
    ASSERT_TRUE(ParseCrashImage(*atTheWait, before));
    ASSERT_TRUE(before.Mark && before.Mark->Is == StoreMark::State::Storing) << "the split's store left no mark";
    ASSERT_TRUE(ParseCrashImage(*afterTheStep, after));
    EXPECT_EQ(after.TickSecond(), before.TickSecond()) << "the first part's end moved to the second part's";
    EXPECT_TRUE(after.Mark && after.Mark->Is == StoreMark::State::Storing) << "the split's mark was written over";
    EXPECT_TRUE(*afterTheStep == *atTheWait) << "the first part's state was written again";
    EXPECT_TRUE(passUntil([this] { return !metering(); }, 10));
}

// ---- the provider's charges --------------------------------------------------------------------

// At the start of a connection in a zone that charges nothing, with a provider in use, the cost
// field switches to the provider's charges ("P" pressed); otherwise it stays as it is.
TEST_F(ConnectionEnd, AFreeZoneWithAProviderShowsTheProvidersCharges) {
    std::ofstream(programDir / "Rates.tst", std::ios::trunc) << FreeZoneTariff();
    // The provider tariffs as delivered, in the program folder.
    std::ofstream(programDir / "Provider.ini") << test::kMinuteProviderTariffs;
    prepareHome([](TIniEntries& ini) { ini.UseDefaultsForConnections = false; });
    shell->Engine().Providers->AddUserProvider("Anna", "Minutennetz"); // as the provider configuration stores it
    ASSERT_TRUE(shell->Main().Actions().trigger("Providerverwenden1"));
    ASSERT_TRUE(action("Providerverwenden1")->isChecked());
    struct Row {
        const char* name;
        const char* zone;
        bool provider;
        bool providerView;
    };
    const Row rows[] = {
        {"free zone with a provider", "TariffZone0_2", true, true},
        {"charged zone with a provider", "TariffZone0_0", true, false},
        {"free zone without a provider", "TariffZone0_2", false, false},
    };
    QToolButton* p = shell->Main().MBtn1;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        action(row.zone)->trigger();
        ASSERT_TRUE(action(row.zone)->isChecked());
        if (action("Providerverwenden1")->isChecked() != row.provider) action("Providerverwenden1")->trigger();
        ASSERT_EQ(action("Providerverwenden1")->isChecked(), row.provider);
        if (p->isChecked()) p->click();
        dialUp();
        EXPECT_EQ(p->isChecked(), row.providerView);
        EXPECT_EQ(shell->Main().CRateTimeinfoLabel->text().startsWith(QStringLiteral("Provider")), row.providerView)
            << shell->Main().CRateTimeinfoLabel->text().toStdString();
        pass(3);
        hangUp();
    }
}

// ---- a connection that starts while the one before is being ended ----------------------------

struct NoticeCase {
    const char* name;
    bool endsUnderTheNotice; // the next connection ends while the notice still waits
};
void PrintTo(const NoticeCase& c, std::ostream* os) { *os << c.name; }

class BehindTheNotice : public ConnectionEnd, public ::testing::WithParamInterface<NoticeCase> {};

// A, the first connection of a new link, ends; the notice of its new defaults entry comes once
// A is stored. The next connection B comes up while the notice waits for its OK (and goes down
// there too, or runs on): B is metered at once from the moment it was seen, the crash-recovery
// file is B's within its interval, and both are stored with their own times.
TEST_P(BehindTheNotice, TheNextConnectionIsMeteredAtOnce) {
    const NoticeCase& c = GetParam();
    prepareHome();
    answerWizard();
    activate(++connection, "Neuzugang", "pppoe", kDslDevice);
    ASSERT_TRUE(passUntil([this] { return metering(); }));
    const std::int32_t beginA = shell->Engine().Running.StartSecond;
    pass(10);
    std::int32_t endA = 0, beginB = 0, endB = 0;
    std::size_t storedAtTheNotice = 0;
    bool noticeShown = false;
    messages.expect("Es wurde eine neue Voreinstellung für die Verbindung zu/über/mit \"Neuzugang\" angelegt.");
    messages.whileShown = [&](const test::ScriptedMessages::Shown&) {
        if (std::exchange(noticeShown, true)) return;
        if (endA == 0) endA = secondOfDay(clk.t); // in the pass that saw A's end
        storedAtTheNotice = stored().size();
        pass(2);
        activate(++connection, "Neuzugang", "pppoe", kDslDevice);
        ASSERT_TRUE(passUntil([this] { return metering(); })) << "B is not metered under the notice";
        beginB = shell->Engine().Running.StartSecond;
        pass(12); // the crash-recovery file is written meanwhile
        TCrashBuffer crash;
        ASSERT_TRUE(shell->Road().Keeper().File().ReadCrashFile(crash)) << "no crash-recovery file for B";
        EXPECT_EQ(crash.StartSecond(), beginB);
        if (!c.endsUnderTheNotice) return;
        hangUp();
        endB = secondOfDay(clk.t);
        pass(2);
    };
    deactivate(connection);
    // A's end is seen in the pass that stops its metering; its notice comes then or after.
    for (int i = 0; i < 30 && !messages.done(); ++i) {
        pass(1);
        if (endA == 0 && !metering()) endA = secondOfDay(clk.t);
    }
    ASSERT_TRUE(messages.done()) << "A's end was not seen";
    EXPECT_EQ(storedAtTheNotice, 1u) << "A is not stored when its notice shows";
    pass(1);
    if (!c.endsUnderTheNotice) {
        ASSERT_TRUE(metering()) << "B is not metered once the notice is answered";
        hangUp();
        endB = secondOfDay(clk.t);
    }
    EXPECT_FALSE(metering());
    const auto records = stored();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(Conn(records[0]).Start(), beginA);
    EXPECT_EQ(Conn(records[0]).End(), endA);
    EXPECT_EQ(Conn(records[1]).Start(), beginB);
    EXPECT_EQ(Conn(records[1]).End(), endB);
    // The crash-recovery file holds no connection once the records are stored.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            TCrashBuffer left;
            return !CrashRecoveryFile(shell->Road().Keeper().File().Path()).ReadCrashFile(left);
        },
        10000))
        << "a connection is left in the crash-recovery file";
    // The road is free for the connection after.
    dialUp();
    pass(3);
    hangUp();
    EXPECT_EQ(stored().size(), 3u);
}

INSTANTIATE_TEST_SUITE_P(Cases, BehindTheNotice,
                         ::testing::Values(NoticeCase{"EndsUnderTheNotice", true}, NoticeCase{"RunsOn", false}),
                         [](const ::testing::TestParamInfo<NoticeCase>& info) { return info.param.name; });

// A manual recording started while the notice of the connection before waits is stopped by its
// command there and stored with its true length; the command is free again afterwards.
TEST_F(ConnectionEnd, AManualRecordingUnderTheNoticeStopsByItsCommand) {
    prepareHome();
    storeDefaults("Manuelle Aufzeichnung");
    answerWizard();
    activate(++connection, "Neuzugang", "pppoe", kDslDevice);
    ASSERT_TRUE(passUntil([this] { return metering(); }));
    pass(5);
    std::int32_t begin = 0, end = 0;
    bool noticeShown = false;
    messages.expect("Es wurde eine neue Voreinstellung für die Verbindung zu/über/mit \"Neuzugang\" angelegt.");
    messages.whileShown = [&](const test::ScriptedMessages::Shown&) {
        if (std::exchange(noticeShown, true)) return;
        pass(1);
        action("RealTimeBtn")->trigger();
        EXPECT_TRUE(metering()) << "the recording is not metered";
        begin = secondOfDay(clk.t);
        pass(16);
        action("RealTimeBtn")->trigger();
        end = secondOfDay(clk.t);
        EXPECT_FALSE(metering()) << "the stop was not taken";
        pass(2);
    };
    deactivate(connection);
    ASSERT_TRUE(passUntil([this] { return messages.done(); })) << "A's end was not seen";
    pass(3);
    EXPECT_FALSE(metering());
    EXPECT_FALSE(shell->Main().State.ManualRecording);
    EXPECT_TRUE(enabled("RealTimeBtn"));
    EXPECT_FALSE(action("RealTimeBtn")->isChecked());
    const auto records = stored();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(Conn(records[1]).Start(), begin);
    EXPECT_EQ(Conn(records[1]).End(), end);
}

// ---- connections that come while the start before them is still open --------------------------

struct WizardCase {
    const char* name;
    // The lengths of the connections after A, each coming a second after the one before has
    // gone, while A's new-connection wizard is open; the last one of 0 runs on after the wizard.
    std::vector<int> lengths;
};
void PrintTo(const WizardCase& c, std::ostream* os) { *os << c.name; }

class UnderTheWizard : public ConnectionEnd, public ::testing::WithParamInterface<WizardCase> {};

// A, a new link, comes and goes while its new-connection wizard waits for the user; the next
// connections come (and go) meanwhile. Each is kept in its order with its own moment and end:
// once the wizard is answered A and every one that ended are stored with their own times, and
// one still up is metered from the moment it was seen.
TEST_P(UnderTheWizard, EveryConnectionIsKeptWithItsOwnTimes) {
    const WizardCase& c = GetParam();
    prepareHome();
    struct Times {
        std::int32_t begin = 0, end = 0;
    };
    std::vector<Times> seen(1 + c.lengths.size());
    const auto underWay = [this] { return shell->Main().State.ConnectionStarting; };
    messages.expect("Es wurde eine neue Voreinstellung für die Verbindung zu/über/mit \"Neuzugang\" angelegt.");
    answerWizard([&](QDialog&) {
        seen[0].begin = shell->Engine().Running.StartSecond;
        pass(4);
        deactivate(connection);
        ASSERT_TRUE(passUntil([&] { return !underWay(); })) << "A's end was not seen";
        seen[0].end = secondOfDay(clk.t);
        for (std::size_t i = 0; i < c.lengths.size(); ++i) {
            SCOPED_TRACE(i + 1);
            pass(1);
            activate(++connection, kDslName, "pppoe", kDslDevice);
            ASSERT_TRUE(passUntil(underWay)) << "the start was not seen";
            seen[i + 1].begin = secondOfDay(clk.t);
            if (c.lengths[i] == 0) break;
            pass(c.lengths[i]);
            deactivate(connection);
            ASSERT_TRUE(passUntil([&] { return !underWay(); })) << "the end was not seen";
            seen[i + 1].end = secondOfDay(clk.t);
        }
        EXPECT_FALSE(metering());
    });
    activate(++connection, "Neuzugang", "pppoe", kDslDevice);
    ASSERT_TRUE(passUntil([&] { return ModalAnswers::empty(); })) << "no wizard";
    const bool runsOn = c.lengths.back() == 0;
    if (runsOn) {
        ASSERT_TRUE(passUntil([this] { return metering(); })) << "the last one is not metered after the wizard";
        EXPECT_EQ(shell->Engine().Running.StartSecond, seen.back().begin);
        pass(3);
        hangUp();
        seen.back().end = secondOfDay(clk.t);
    }
    ASSERT_TRUE(passUntil([&] { return stored().size() >= seen.size(); }, 5));
    pass(1);
    const auto records = stored();
    ASSERT_EQ(records.size(), seen.size());
    for (std::size_t i = 0; i < seen.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(Conn(records[i]).Start(), seen[i].begin);
        EXPECT_EQ(Conn(records[i]).End(), seen[i].end);
    }
    EXPECT_FALSE(metering());
}

INSTANTIATE_TEST_SUITE_P(Cases, UnderTheWizard,
                         ::testing::Values(WizardCase{"NextRunsOn", {0}}, WizardCase{"TwoComeAndGo", {5, 3}},
                                           WizardCase{"OneComesAndGoesTheNextRunsOn", {4, 0}}),
                         [](const ::testing::TestParamInfo<WizardCase>& info) { return info.param.name; });

// The clock steps back an hour (another time service set it) while B, seen after A ended under
// A's open new-connection wizard, is held: B's moment moves with the clock, so B is stored from
// where it started by the clock as it reads now, with its true length, not with an end before
// its start (a day charged).
TEST_F(ConnectionEnd, AClockStepMovesTheHeldStartWithTheClock) {
    prepareHome();
    const auto underWay = [this] { return shell->Main().State.ConnectionStarting; };
    std::int32_t beginB = 0;
    messages.expect("Es wurde eine neue Voreinstellung für die Verbindung zu/über/mit \"Neuzugang\" angelegt.");
    answerWizard([&](QDialog&) {
        pass(4);
        deactivate(connection);
        ASSERT_TRUE(passUntil([&] { return !underWay(); })) << "A's end was not seen";
        pass(1);
        activate(++connection, kDslName, "pppoe", kDslDevice);
        ASSERT_TRUE(passUntil(underWay)) << "B's start was not seen";
        beginB = secondOfDay(clk.t);
        pass(3);
        test::MoveClock(clk, -3600LL * 1000000);
        pass(3);
    });
    activate(++connection, "Neuzugang", "pppoe", kDslDevice);
    ASSERT_TRUE(passUntil([&] { return ModalAnswers::empty(); })) << "no wizard";
    ASSERT_TRUE(passUntil([this] { return metering(); })) << "B is not metered once A is through";
    pass(10);
    hangUp();
    const std::int32_t endB = secondOfDay(clk.t);
    ASSERT_TRUE(passUntil([&] { return stored().size() >= 2; }, 5));
    const auto records = stored();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(Conn(records[1]).Start(), beginB - 3600);
    EXPECT_EQ(Conn(records[1]).End(), endB);
    EXPECT_LT(Conn(records[1]).Duration(), 60) << "an end before the start";
}

// B, seen after A ended under A's open new-connection wizard, comes and goes while it is held: its
// state is kept in a file of its own, which goes once B is taken up. A file that cannot be
// removed is told once, with its cause; both connections are stored with their own times, and the
// next start, which finds the file left, books neither of them again.
TEST_F(ConnectionEnd, AHeldFileThatCannotBeRemovedIsToldOnceAndNothingIsLost) {
    prepareHome();
    const auto underWay = [this] { return shell->Main().State.ConnectionStarting; };
    const fs::path folder = shell->Road().Keeper().File().Home().parent_path();
    {
        const fs::path probe = folder / "probe";
        std::ofstream(probe) << "x";
        const bool immutable = test::ReadOnlyFile(probe).immutable();
        fs::remove(probe);
        if (!immutable) GTEST_SKIP() << "no immutable flag here: every file can be removed";
    }
    // B's own file: the held file that holds a connection.
    const auto heldFile = [&]() -> fs::path {
        for (const auto& entry : fs::directory_iterator(folder)) {
            const std::string name = entry.path().filename().string();
            TCrashBuffer state;
            if (name.starts_with("Kalmora.held.") && name.ends_with(".crash") &&
                CrashRecoveryFile(entry.path()).ReadCrashFile(state))
                return entry.path();
        }
        return {};
    };
    std::unique_ptr<test::ReadOnlyFile> kept;
    fs::path fileB;
    std::int32_t beginA = 0, endA = 0, beginB = 0, endB = 0;
    messages.expect("Es wurde eine neue Voreinstellung für die Verbindung zu/über/mit \"Neuzugang\" angelegt.");
    messages.expect(" konnte nicht gelöscht werden: keine Berechtigung, sie zu löschen.");
    answerWizard([&](QDialog&) {
        beginA = shell->Engine().Running.StartSecond;
        pass(4);
        deactivate(connection);
        ASSERT_TRUE(passUntil([&] { return !underWay(); })) << "A's end was not seen";
        endA = secondOfDay(clk.t);
        pass(1);
        activate(++connection, kDslName, "pppoe", kDslDevice);
        ASSERT_TRUE(passUntil(underWay)) << "B's start was not seen";
        beginB = secondOfDay(clk.t);
        pass(3);
        deactivate(connection);
        ASSERT_TRUE(passUntil([&] { return !underWay(); })) << "B's end was not seen";
        endB = secondOfDay(clk.t);
        fileB = heldFile();
        ASSERT_FALSE(fileB.empty()) << "B is not held in a file of its own";
        kept = std::make_unique<test::ReadOnlyFile>(fileB);
    });
    activate(++connection, "Neuzugang", "pppoe", kDslDevice);
    ASSERT_TRUE(passUntil([&] { return ModalAnswers::empty(); })) << "no wizard";
    ASSERT_TRUE(kept && kept->immutable());
    ASSERT_TRUE(passUntil([&] { return stored().size() >= 2 && messages.done(); }, 10));
    pass(10); // told once: nothing more comes (an unexpected message fails)
    EXPECT_NE(messages.shown.back().text.find(fileB.string()), std::string::npos) << messages.shown.back().text;
    EXPECT_EQ(messages.shown.back().caption, "Fehler beim Speichern");
    const auto times = [this] {
        std::vector<std::pair<std::int32_t, std::int32_t>> out;
        for (const auto& r : stored()) out.emplace_back(Conn(r).Start(), Conn(r).End());
        return out;
    };
    const std::vector<std::pair<std::int32_t, std::int32_t>> both{{beginA, endA}, {beginB, endB}};
    EXPECT_EQ(times(), both);
    EXPECT_TRUE(fs::exists(fileB));
    // The next start finds B's file left and B stored: the file goes, nothing is booked again.
    kept.reset();
    start();
    pass(3);
    shell->Road().Keeper().File().Settle();
    EXPECT_EQ(times(), both);
    EXPECT_TRUE(heldFile().empty()) << "B's state is still offered";
}

// The clock steps back an hour (another time service set it) while A's end waits for the user
// picker of "Verschieben..." and B comes up: A's start and its waited end move with the clock
// alike, so A is stored with its true length, not an hour longer.
TEST_F(ConnectionEnd, AClockStepMovesTheWaitedEndWithTheStart) {
    prepareHome();
    TCalcFileIO& engine = shell->Engine();
    // An entry of February, marked in the grid, and a second user to move it to.
    ASSERT_TRUE(engine.AddUser(2026, "Bernd", "", 0, DefaultRights()));
    test::StoredConnection february{"Anna", "02022026", 36000};
    february.tariff = engine.CurrentFileName;
    ASSERT_TRUE(test::StoreConnection(engine, february));
    shell->Main().MonthsComboBox->setCurrentIndex(1);
    ASSERT_EQ(shell->Main().Connections->RowCount(), 2);
    shell->Main().Connections->SetSelection({1, 1, 3, 1});
    dialUp();
    const std::int32_t beginA = engine.Running.StartSecond;
    pass(12);
    std::int32_t endA = -1;
    shell->MoreDlgs().PickUser = [&](const std::vector<std::string>&, const std::string&) {
        deactivate(connection);
        pass(1);
        endA = secondOfDay(clk.t);
        pass(2);
        test::MoveClock(clk, -3600LL * 1000000);
        activate(++connection, kDslName, "pppoe", kDslDevice);
        pass(3);
        return std::optional<std::string>();
    };
    ASSERT_TRUE(shell->Main().Actions().trigger("VerbindungseintragVerschieben1"));
    ASSERT_GE(endA, 0) << "the picker did not open";
    ASSERT_TRUE(passUntil([this] { return stored().size() == 1 && metering(); })) << "B is not metered";
    hangUp();
    const auto records = stored();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(Conn(records[0]).Start(), beginA - 3600);
    EXPECT_EQ(Conn(records[0]).End(), endA - 3600);
    EXPECT_LT(Conn(records[0]).Duration(), 60) << "an hour too long";
}

// NetworkManager deactivates the DSL profile and activates it again on the same device between
// two looks of the watch (NetworkManager answering all along): two connections, each stored with
// its own times, not one record over both.
TEST_F(ConnectionEnd, TheSameProfileActivatedAgainWithinOneLookIsASecondConnection) {
    prepareHome();
    dialUp();
    const std::int32_t beginA = shell->Engine().Running.StartSecond;
    pass(8);
    const std::int32_t endA = secondOfDay(clk.t);
    deactivate(connection);
    activate(++connection, kDslName, "pppoe", kDslDevice);
    ASSERT_TRUE(passUntil([this] { return stored().size() == 1; })) << "one connection all along";
    ASSERT_TRUE(passUntil([this] { return metering(); })) << "the second activation is not metered";
    const std::int32_t beginB = shell->Engine().Running.StartSecond;
    pass(6);
    hangUp();
    const auto records = stored();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(Conn(records[0]).Start(), beginA);
    EXPECT_NEAR(Conn(records[0]).End(), endA, 1);
    EXPECT_EQ(Conn(records[1]).Start(), beginB);
    EXPECT_GE(beginB, endA);
}

// ---- the program's end and the open summary ------------------------------------------------------

struct QuitCase {
    const char* name;
    std::function<void(ShellAssembly&)> quit;
    bool waitsForTheSummary;
    bool asks; // "Warnmeldung beim Beenden" on (the default): the question comes first
};
void PrintTo(const QuitCase& c, std::ostream* os) { *os << c.name; }

class QuitDuringAConnection : public ConnectionEnd,
                              public ::testing::WithParamInterface<std::tuple<QuitCase, bool>> {};

// The user quits during a connection: it is stored, its summary opens, and the program ends once
// the user has answered it, with the category chosen in the record. When the machine shuts down
// nobody is asked, and when the session ends nobody is asked about the summary: the program ends
// at once. With "Warnmeldung beim Beenden" on, as it is by default, every way but the shutdown
// first asks whether to end during the metering ("Ja").
TEST_P(QuitDuringAConnection, EndsOnceTheSummaryIsAnswered) {
    const auto& [c, warn] = GetParam();
    const int workId = prepareSummaryWithWork([warn = warn](TIniEntries& ini) {
        if (!warn) ini.ExtendedCfg.WarnOnExitWhileCalculating = false;
    });
    ASSERT_EQ(shell->Ini().ExtendedCfg.WarnOnExitWhileCalculating, warn);
    dialogs.holdConnDisc = true;
    dialUp();
    pass(5);
    if (warn && c.asks) messages.expect(kExitWhileMeteringQuestion, mrYes);
    c.quit(*shell);
    EXPECT_TRUE(messages.done());
    ASSERT_EQ(stored().size(), 1u);
    EXPECT_FALSE(metering());
    if (c.waitsForTheSummary) {
        EXPECT_FALSE(shell->Exit().Ended()) << "the summary is thrown away";
        ASSERT_TRUE(dialogs.ConnDiscOpen());
        dialogs.AnswerConnDisc({false, 1, workId, false});
        EXPECT_EQ(category(stored()[0]), workId);
    } else {
        EXPECT_FALSE(dialogs.ConnDiscOpen());
    }
    EXPECT_TRUE(shell->Exit().Ended());
}

INSTANTIATE_TEST_SUITE_P(
    Ways, QuitDuringAConnection,
    ::testing::Combine(
        ::testing::Values(
            QuitCase{"Beenden", [](ShellAssembly& a) { a.Main().Actions().trigger("Beenden1"); }, true, true},
            QuitCase{"TrayMenu", [](ShellAssembly& a) { a.Main().Actions().trigger("PopupCloseProgram"); }, true,
                     true},
            QuitCase{"SessionEnds", [](ShellAssembly& a) { a.Events().QueryEndSession(); }, false, true},
            QuitCase{"Shutdown", [](ShellAssembly& a) { a.Events().Shutdown(); }, false, false}),
        ::testing::Values(true, false)),
    [](const ::testing::TestParamInfo<std::tuple<QuitCase, bool>>& info) {
        return std::string(std::get<0>(info.param).name) + (std::get<1>(info.param) ? "" : "WithoutWarning");
    });

// "Beenden" waits for the open summary of the connection it stored; a connection that began
// meanwhile is stored once that summary is answered, and its own summary is waited for too: the
// program does not end over it.
TEST_F(ConnectionEnd, BeendenWaitsForTheSummaryOfAConnectionThatBeganMeanwhile) {
    const int workId = prepareSummaryWithWork([](TIniEntries& ini) { ini.ExtendedCfg.WarnOnExitWhileCalculating = false; });
    dialogs.holdConnDisc = true;
    dialUp();
    pass(5);
    action("Beenden1")->trigger();
    ASSERT_EQ(stored().size(), 1u);
    ASSERT_TRUE(dialogs.ConnDiscOpen());
    deactivate(connection); // the link goes after the program stored its connection
    pass(2);
    dialUp();
    pass(5);
    dialogs.AnswerConnDisc({false, 1, workId, false});
    pass(1);
    EXPECT_EQ(stored().size(), 2u) << "the connection that began meanwhile is not stored";
    EXPECT_FALSE(shell->Exit().Ended()) << "ended over the summary of the connection that began meanwhile";
    ASSERT_TRUE(dialogs.ConnDiscOpen());
    dialogs.AnswerConnDisc({false, 1, workId, false});
    pass(1);
    EXPECT_TRUE(shell->Exit().Ended());
    EXPECT_EQ(category(stored()[1]), workId);
}

// ---- a command that works on the data ------------------------------------------------------------

// The summary of a connection is answered while the month is recalculated (its progress lets
// the event loop run): the recalculation stays busy to its end (the panel disabled, the close
// query refused), and the category chosen lands in the record once it is through, not written
// over by the recalculation's copy of the month.
TEST_F(ConnectionEnd, ASummaryAnsweredDuringTheRecalculationLandsAfterIt) {
    const int workId = summaryWaitingForTheUser();
    ASSERT_TRUE(dialogs.ConnDiscOpen());
    bool answered = false, busyAfter = false, closeRefused = false;
    ModalAnswers::push([](QDialog& d) {
        auto& prompt = dynamic_cast<TStatistikOptionsDlg&>(d);
        prompt._MonthEdit->SetValue(3);
        prompt._YearEditMonth->SetValue(2026);
        prompt.OKBtn->click();
        return prompt.result();
    });
    ModalAnswers::push([&](QDialog& d) {
        // The user picks "Arbeit" in the summary the moment the recalculation's progress shows.
        QTimer::singleShot(0, [&] {
            dialogs.AnswerConnDisc({false, 1, workId, false});
            answered = true;
            busyAfter = shell->Main().Busy() && !shell->Main().MainPanel->isEnabled();
            closeRefused = !shell->Exit().MainOnCloseQuery();
        });
        dynamic_cast<TReCalculateDlg&>(d).TimerTimer();
        return d.result();
    });
    action("NeuberechnungderVerbindungsinformationen1")->trigger();
    EXPECT_TRUE(ModalAnswers::empty());
    ASSERT_TRUE(answered) << "the recalculation's progress ran no event";
    EXPECT_TRUE(busyAfter) << "the answer ended the recalculation's busy state";
    EXPECT_TRUE(closeRefused);
    EXPECT_TRUE(pumpUntil([this] { return category(stored()[0]) != 0; }));
    EXPECT_EQ(category(stored()[0]), workId);
    EXPECT_FALSE(shell->Main().Busy());
    EXPECT_TRUE(shell->Main().MainPanel->isEnabled());
}

} // namespace
} // namespace kalmora
