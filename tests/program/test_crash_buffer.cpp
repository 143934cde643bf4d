// The built program on a virtual X server after it was killed during a connection: the next start
// offers the connection it left, while the desktop has already brought the next link up; after a
// run that ended on a period file it could not open for writing, it stores the connection kept
// and says so. (Run by the ctest entry program_x11_crash_buffer; elsewhere skipped.)
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ProgramOnX11.h"
#include "ProgramWindows.h"
#include "engine/BookingJournal.h"
#include "engine/ConnectionRecord.h"
#include "engine/TCalcFileIO.h"
#include "engine/CrashFile.h"
#include "engine/ReservedFile.h"

namespace kalmora::test {
namespace {

namespace fs = std::filesystem;

class CrashBuffer : public ProgramOnX11Test {
protected:
    // The program's shown window titled `title`; 0 while there is none.
    xcb_window_t windowTitled(const std::string& title) { return WindowTitled(x, run->Pid(), title); }
    // The next box titled `title` comes, and is answered with Enter (its default button: "Ja",
    // "OK"): empty when it went, else what went wrong.
    std::string answer(const std::string& title) { return AnswerNextBox(x, run->Pid(), title); }

    ProgramHome home;
};

// A is metered and the program is killed: A stays in the crash-recovery file. The next start
// comes with B's link already up (a desktop that connects at log-in): B is metered while the
// question "Zwischenpuffer gefunden" waits, and B's crash saves go on meanwhile. "Ja" is refused,
// as a connection is metered ("Die Wiederherstellung ist nicht möglich, ..."); once B has ended
// and is stored, A is offered again, and "Ja" stores it with the times its file kept. Both
// connections are stored, and no crash-recovery file is left.
TEST_F(CrashBuffer, TheKilledConnectionIsOfferedAgainOnceTheNextOneHasEnded) {
    HomeSetup setup;
    setup.requestOnCrashRecovery = true;
    ASSERT_TRUE(home.Prepare(setup));
    run = std::make_unique<ProgramRun>(home, buses, QStringList{}, OnThisDisplay());
    ASSERT_TRUE(run->Started());
    ASSERT_TRUE(run->WaitUntilReady()) << output();
    buses.Activate(kActive, "DSL", "pppoe", kNMActivated);
    ASSERT_TRUE(run->WaitMetering(true)) << output();
    // A's file after a few seconds of metering.
    ASSERT_TRUE(WaitFor([&] {
        const auto b = home.CrashBuffer();
        return b && b->TickSecond() >= b->StartSecond() + 3;
    }, 30s)) << output();
    run->Signal(SIGKILL);
    ASSERT_TRUE(run->WaitForExit(10s));
    buses.Deactivate(kActive);
    const TCrashBuffer a = *home.CrashBuffer();

    buses.Activate(kActive + 1, "DSL", "pppoe", kNMActivated);
    run = std::make_unique<ProgramRun>(home, buses, QStringList{}, OnThisDisplay());
    ASSERT_TRUE(run->Started());
    ASSERT_TRUE(WaitFor([&] { return windowTitled("Zwischenpuffer gefunden") != 0; }, 60s)) << output();
    // B is metered under the question, and its crash saves are written.
    ASSERT_TRUE(run->WaitMetering(true, 20s)) << output();
    std::int32_t beginB = -1;
    ASSERT_TRUE(WaitFor([&] {
        const auto b = home.CrashBuffer();
        if (!b || b->StartSecond() == a.StartSecond() || b->TickSecond() < b->StartSecond() + 2) return false;
        beginB = b->StartSecond();
        return true;
    }, 30s)) << "B's crash saves never came\n" << output();

    ASSERT_EQ(answer("Zwischenpuffer gefunden"), "") << output();
    ASSERT_EQ(answer("Fehler"), "") << "no refusal\n" << output(); // "Die Wiederherstellung ist nicht möglich, ..."
    EXPECT_EQ(run->Metering(), std::optional<bool>(true));

    buses.Deactivate(kActive + 1);
    const std::int32_t endB = SecondOfDayNow();
    ASSERT_TRUE(run->WaitMetering(false)) << output();
    ASSERT_EQ(answer("Zwischenpuffer gefunden"), "") << "A was not offered again\n" << output();
    ASSERT_EQ(answer("Information"), "") << output(); // "Die Verbindung wurde gespeichert, ..."
    ASSERT_EQ(run->Request("7FFD 32").value_or("<none>"), "7FFD 33") << output();
    ASSERT_TRUE(run->WaitForExit(15s)) << output();

    auto records = home.Records(home.Setup.user, TodayText());
    ASSERT_EQ(records.size(), 2u) << output();
    std::sort(records.begin(), records.end(),
              [](const TConnectionRecord& l, const TConnectionRecord& r) { return Conn(l).Start() < Conn(r).Start(); });
    EXPECT_EQ(Conn(records[0]).Start(), a.StartSecond()) << "A with its buffered times";
    EXPECT_EQ(Conn(records[0]).End(), a.TickSecond());
    EXPECT_EQ(Conn(records[1]).Start(), beginB);
    EXPECT_NEAR(Conn(records[1]).End(), endB, 2);
    EXPECT_TRUE(home.CrashFiles().empty()) << home.CrashFiles().front();
}

// A negative lead time of two seconds: the record keeps A's start two seconds later than its
// crash-recovery file. A cannot be stored when it ends (a folder stands at the name of today's
// period file); once the folder has gone, the housekeeping stores A. Its crash-recovery file goes
// with it, the next connection B is metered into a crash-recovery file of its own, and the next
// start offers nothing: A is stored once, with its moved start, and B once.
TEST_F(CrashBuffer, AConnectionWhoseLeadTimeMovedItsStartIsStoredOnceWhenItsStoreIsCompletedLater) {
    HomeSetup setup;
    setup.leadTime = -2;
    ASSERT_TRUE(home.Prepare(setup));
    run = std::make_unique<ProgramRun>(home, buses, QStringList{}, OnThisDisplay());
    ASSERT_TRUE(run->Started());
    ASSERT_TRUE(run->WaitUntilReady()) << output();
    const fs::path periodFile = home.PeriodFile(TodayText());
    ASSERT_FALSE(fs::exists(periodFile));
    fs::create_directory(periodFile);

    buses.Activate(kActive, "DSL", "pppoe", kNMActivated);
    ASSERT_TRUE(run->WaitMetering(true)) << output();
    ASSERT_TRUE(WaitFor([&] {
        const auto b = home.CrashBuffer();
        return b && b->TickSecond() >= b->StartSecond() + 4;
    }, 30s)) << output();
    const TCrashBuffer a = *home.CrashBuffer();
    buses.Deactivate(kActive);
    ASSERT_TRUE(run->WaitMetering(false)) << output();

    // What the failed store tells is answered; the folder goes once the refusal has been told,
    // and the housekeeping stores A.
    bool folderGone = false;
    const auto records = [&] { return home.Records(home.Setup.user, TodayText()); };
    ASSERT_TRUE(WaitFor([&] {
        if (const xcb_window_t w = WindowTitled(x, run->Pid(), {"Zugriffsfehler", "Fehler beim Speichern", "Fehler"})) {
            EXPECT_EQ(AnswerBox(x, run->Pid(), w), "") << output();
            if (!folderGone) folderGone = fs::remove(periodFile);
        }
        return folderGone && fs::is_regular_file(periodFile) && records().size() == 1;
    }, 60s)) << output();
    EXPECT_TRUE(WaitFor([&] { return !home.CrashBuffer(); }, 20s))
        << "the crash-recovery file of the stored connection stays\n" << output();

    // B gets its own crash-recovery file.
    buses.Activate(kActive + 1, "DSL", "pppoe", kNMActivated);
    ASSERT_TRUE(run->WaitMetering(true)) << output();
    std::int32_t beginB = -1;
    EXPECT_TRUE(WaitFor([&] {
        const auto b = home.CrashBuffer();
        if (!b || b->StartSecond() == a.StartSecond() || b->TickSecond() < b->StartSecond() + 4) return false;
        beginB = b->StartSecond();
        return true;
    }, 20s)) << "B was metered without a crash-recovery file\n" << output();
    buses.Deactivate(kActive + 1);
    ASSERT_TRUE(run->WaitMetering(false)) << output();
    ASSERT_TRUE(WaitFor([&] { return records().size() >= 2; }, 20s)) << output();
    ASSERT_EQ(run->Request("7FFD 32").value_or("<none>"), "7FFD 33") << output();
    ASSERT_TRUE(run->WaitForExit(15s)) << output();

    // The next start: nothing is offered, nothing stored again.
    run = std::make_unique<ProgramRun>(home, buses, QStringList{}, OnThisDisplay());
    ASSERT_TRUE(run->Started());
    ASSERT_TRUE(run->WaitUntilReady()) << output();
    EXPECT_EQ(windowTitled("Zwischenpuffer gefunden"), 0u) << "a stored connection offered again";
    ASSERT_EQ(run->Request("7FFD 32").value_or("<none>"), "7FFD 33") << output();
    ASSERT_TRUE(run->WaitForExit(15s)) << output();

    auto stored = records();
    ASSERT_EQ(stored.size(), 2u) << output();
    std::sort(stored.begin(), stored.end(),
              [](const TConnectionRecord& l, const TConnectionRecord& r) { return Conn(l).Start() < Conn(r).Start(); });
    EXPECT_EQ(Conn(stored[0]).Start(), a.StartSecond() + 2) << "A with its start moved by the lead time";
    EXPECT_EQ(Conn(stored[0]).LeadTime(), -2);
    EXPECT_EQ(MeteredStart(Conn(std::as_const(stored[0]))), std::make_pair(a.StartDate(), a.StartSecond()));
    if (beginB >= 0) {
        EXPECT_EQ(Conn(stored[1]).Start(), beginB + 2);
    }
    EXPECT_TRUE(home.CrashFiles().empty()) << home.CrashFiles().front();
}

// A FIFO at each name of the state folder's files (the crash-recovery file, the booking journal,
// the summaries and rebuild notes): the start reads none of them (a FIFO would hold it in open
// until a writer came), tells each refusal, and is ready; a connection is then metered, its
// crash-recovery saves refused and told, and stored.
TEST_F(CrashBuffer, FifosAtTheStateFilesNamesHoldNoStart) {
    ASSERT_TRUE(home.Prepare(HomeSetup{}));
    const fs::path state = home.CrashFile().parent_path();
    for (const char* name : {"Kalmora.crash", "Kalmora.bookings", "Kalmora.summaries", "Kalmora.rebuild"}) {
        fs::remove(state / name); // in place of the file the first start reserved
        ASSERT_EQ(::mkfifo((state / name).c_str(), 0600), 0) << name;
    }
    run = std::make_unique<ProgramRun>(home, buses, QStringList{}, OnThisDisplay());
    ASSERT_TRUE(run->Started());
    for (int told = 0; told < 4; ++told)
        ASSERT_EQ(answer("Zugriffsfehler"), "") << "refusal " << told + 1 << " not told\n" << output();
    ASSERT_TRUE(run->WaitUntilReady()) << output();

    buses.Activate(kActive, "DSL", "pppoe", kNMActivated);
    ASSERT_TRUE(run->WaitMetering(true)) << output();
    // "Die laufende Verbindung kann nicht für den Fall eines Programmabbruchs gesichert werden. Die
    // Datei ... wird nicht verwendet: ..."
    ASSERT_EQ(answer("Fehler beim Speichern"), "") << output();
    buses.Deactivate(kActive);
    ASSERT_TRUE(run->WaitMetering(false)) << output();
    ASSERT_TRUE(WaitFor([&] { return home.Records(home.Setup.user, TodayText()).size() == 1; }, 20s)) << output();
    ASSERT_EQ(run->Request("7FFD 32").value_or("<none>"), "7FFD 33") << output();
    ASSERT_TRUE(run->WaitForExit(15s)) << output();
    EXPECT_EQ(home.Records(home.Setup.user, TodayText()).size(), 1u);
}

// Today's period file cannot be opened for writing (a preloaded shim refuses it with EPERM, as a
// file made immutable does, which stops the superuser too). A connection ends: the access error
// "... Anwendung kann nicht fortgesetzt werden!" is shown while the program still runs, and the
// program ends once it is answered, with exit status 1, the connection kept in its journal. The
// next start, with the file writable, stores the connection and tells so in a notice of its own.
TEST_F(CrashBuffer, APeriodFileThatCannotBeOpenedForWritingEndsThroughItsMessageAndTheNextStartStoresTheConnection) {
    ASSERT_TRUE(home.Prepare(HomeSetup{}));
    ConnectionValues entry;
    entry.userName = home.Setup.user;
    entry.date = TodayText();
    entry.start = 60;
    entry.end = 120;
    entry.medium = "Modem";
    entry.charge = 0.10;
    entry.bandLabel = "Tag";
    ASSERT_TRUE(home.StoreEntries({entry}));
    const fs::path periodFile = home.PeriodFile(TodayText());
    ASSERT_TRUE(fs::is_regular_file(periodFile));
    const auto records = [&] { return home.Records(home.Setup.user, TodayText()); };

    RunOptions denied = OnThisDisplay();
    denied.environment = [periodFile, before = denied.environment](QProcessEnvironment& env) {
        if (before) before(env);
        env.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(KALMORA_DENY_WRITE));
        env.insert(QStringLiteral("KALMORA_DENY_WRITE"), QString::fromStdString(periodFile.string()));
        // The sanitizers' runtime then comes second in the list of libraries loaded first.
        const QString asan = env.value(QStringLiteral("ASAN_OPTIONS"));
        env.insert(QStringLiteral("ASAN_OPTIONS"),
                   (asan.isEmpty() ? QString() : asan + QLatin1Char(':')) + QStringLiteral("verify_asan_link_order=0"));
    };
    run = std::make_unique<ProgramRun>(home, buses, QStringList{}, denied);
    ASSERT_TRUE(run->Started());
    ASSERT_TRUE(run->WaitUntilReady()) << output();
    xcb_window_t mainWindow = 0;
    ASSERT_TRUE(WaitFor([&] {
        const auto shown = x.shownWindowsOf(run->Pid());
        mainWindow = shown.size() == 1 ? shown.front() : 0;
        return mainWindow != 0;
    }, 30s)) << output();
    buses.Activate(kActive, "DSL", "pppoe", kNMActivated);
    ASSERT_TRUE(run->WaitMetering(true)) << output();
    ASSERT_TRUE(WaitFor([&] {
        const auto b = home.CrashBuffer();
        return b && b->TickSecond() >= b->StartSecond() + 2;
    }, 30s)) << output();
    const TCrashBuffer a = *home.CrashBuffer();
    buses.Deactivate(kActive);

    // The message is on the screen and the program waits for it.
    xcb_window_t box = 0;
    ASSERT_TRUE(WaitFor([&] { return (box = windowTitled("Zugriffsfehler")) != 0; }, 30s))
        << "no access error was shown\n" << output();
    EXPECT_TRUE(run->Running()) << "the program ended before its message was answered";
    // It is answered, and so is whatever comes after it; the program then ends.
    std::vector<std::string> told;
    const bool ended = WaitFor([&] {
        if (const xcb_window_t w = OtherWindowOf(x, run->Pid(), {mainWindow})) {
            told.push_back(x.title(w));
            EXPECT_EQ(AnswerBox(x, run->Pid(), w), "") << output();
        }
        return !run->Running();
    }, 60s);
    std::string titles;
    for (const auto& t : told) titles += " \"" + t + "\"";
    ASSERT_TRUE(ended) << "the program did not end once its message was answered; shown:" << titles << "\n" << output();
    // The access error, then that the connection is kept for the next start: nothing says
    // "Unbekannter Fehler" for the cause the first told.
    EXPECT_EQ(told, (std::vector<std::string>{"Zugriffsfehler", "Fehler beim Speichern"})) << titles;
    EXPECT_EQ(run->ExitCode(), 1) << output();
    EXPECT_EQ(records().size(), 1u) << output();
    EXPECT_TRUE(ReadProtectingFile(BookingJournalPath(home.CrashFile())).has_value()) << "the connection's journal did not stay";

    // The next start, the file writable again: the connection is stored and told.
    run = std::make_unique<ProgramRun>(home, buses, QStringList{}, OnThisDisplay());
    ASSERT_TRUE(run->Started());
    ASSERT_EQ(answer(TCalcFileIO::StoredAtStartCaption), "") << "the stored connection was not told\n" << output();
    ASSERT_TRUE(run->WaitUntilReady()) << output();
    EXPECT_EQ(windowTitled("Zwischenpuffer gefunden"), 0u) << "the stored connection was offered again";
    ASSERT_EQ(run->Request("7FFD 32").value_or("<none>"), "7FFD 33") << output();
    ASSERT_TRUE(run->WaitForExit(15s)) << output();

    auto stored = records();
    ASSERT_EQ(stored.size(), 2u) << output();
    std::sort(stored.begin(), stored.end(),
              [](const TConnectionRecord& l, const TConnectionRecord& r) { return Conn(l).Start() < Conn(r).Start(); });
    EXPECT_EQ(Conn(stored[1]).Start(), a.StartSecond()) << "the kept connection with its own start";
    EXPECT_GE(Conn(stored[1]).End(), a.TickSecond());
    EXPECT_FALSE(ReadProtectingFile(BookingJournalPath(home.CrashFile())).has_value());
    EXPECT_TRUE(home.CrashFiles().empty()) << home.CrashFiles().front();
}

} // namespace
} // namespace kalmora::test
