// The program as main() assembles it, in this process: every connection NetworkManager reports is
// kept from the moment it is seen, whatever window is open. A ends and B comes (and goes, or runs
// on) while a window waits: a box of an operation (a deletion refused inside its command), the "Beenden"
// question, the user picker of "Verschieben...", the new-connection wizard of A's start, a box of
// A's start (a defaults entry whose tariff is not loaded), the notice of A's end, a move's wait
// for the disk. The window is answered, or logind's shutdown or SIGTERM comes inside it:
// A and B are each stored once with their own times, and logind's delay lock, taken for A, is let
// go for the first time only once both records are on disk.
#include <QAction>
#include <QCoreApplication>
#include <QLabel>
#include <QToolBar>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <tuple>
#include <utility>

#include "ProgramInProcess.h"
#include "dialogs/EntryDialogs.h"
#include "dialogs/TWarningDlg.h"
#include "engine/CrashFile.h"
#include "engine/TLCRClass.h"
#include "engine/UserRecords.h"
#include "monitoring/TConnectionsDefaultsChecker.h"
#include "platform/qt/LogindEvents.h"
#include "shell/assembly/SystemEvents.h"
#include "shell/commands/ExitSequence.h"
#include "shell/main/RoadTime.h"
#include "shell/main/TMainMoreDlgs.h"
#include "shell/road/ConnectionRoad.h"
#include "shell/road/Housekeeping.h"
#include "support/FakeLogin1.h"
#include "support/StoredConnection.h"

namespace kalmora {
namespace {

namespace fs = std::filesystem;
using test::kDslDevice;
using test::kDslName;

enum class Window { OperationBox, ExitQuestion, Picker, Wizard, StartBox, EndNotice, DiskWait };
enum class Next { ComesAndGoes, RunsOn };
enum class Way { Answered, Shutdown, Terminate };

const char* nameOf(Window w) {
    switch (w) {
    case Window::OperationBox: return "OperationBox";
    case Window::ExitQuestion: return "ExitQuestion";
    case Window::Picker: return "Picker";
    case Window::Wizard: return "Wizard";
    case Window::StartBox: return "StartBox";
    case Window::EndNotice: return "EndNotice";
    case Window::DiskWait: return "DiskWait";
    }
    return "";
}

std::string rowName(const std::tuple<Window, Next, Way>& row) {
    const Next next = std::get<1>(row);
    const Way way = std::get<2>(row);
    return std::string(nameOf(std::get<0>(row))) + (next == Next::ComesAndGoes ? "_BComesAndGoes" : "_BRunsOn") +
           (way == Way::Answered ? "_Answered" : way == Way::Shutdown ? "_Shutdown" : "_Terminate");
}

constexpr const char* kNewLink = "Neuzugang";
constexpr const char* kUnloadedLink = "Fremdnetz";

class KeptConnections : public test::ProgramInProcess,
                        public ::testing::WithParamInterface<std::tuple<Window, Next, Way>> {
protected:
    struct Times {
        std::int32_t begin = -1, end = -1;
    };
    int connection = 10;
    Times a, b;
    int linkA = 0, linkB = 0;

    // logind on the program's bus, watched as main() watches it.
    std::unique_ptr<test::VirtualService<test::FakeLogin1>> logind1;
    std::unique_ptr<LogindEvents> logind;
    // The records on disk when a lock is let go, read by a thread of its own the moment logind
    // sees it go (the program goes on meanwhile: a record written after the release may still be
    // counted, one written before it is never missed): of the lock taken for A, and of the one
    // held once B has come (the same while nothing let it go between).
    struct Release {
        std::promise<long> records;
        std::future<long> atRelease = records.get_future();
        std::thread watch;
    };
    Release releaseA, releaseB;
    std::atomic<bool> watching{true};
    ~KeptConnections() override {
        watching = false;
        for (Release* r : {&releaseA, &releaseB})
            if (r->watch.joinable()) r->watch.join();
        end();
        logind.reset();
        logind1.reset();
    }
    void watchLogind() {
        logind1 = std::make_unique<test::VirtualService<test::FakeLogin1>>(test::kLogin1Service, test::kLogin1Path);
        // A shutdown may wait a minute here: these rows judge what is stored, on a disk that a
        // loaded machine makes slow, not the end's bound (a row of its own keeps to logind's delay).
        logind1->fake->setInhibitDelayMax(60'000'000);
        ASSERT_TRUE(logind1->publish(nm().bus.address));
        logind = std::make_unique<LogindEvents>(nm().bus.address);
        shell->Events().watch(logind.get(), nullptr);
    }
    // The lock held now: waits for its release.
    void watchTheRelease(Release& r) {
        ASSERT_TRUE(logind->holdsDelayLock());
        const std::size_t lock = static_cast<std::size_t>(logind1->fake->inhibits() - 1);
        r.watch = std::thread([this, &r, lock] {
            while (watching)
                if (logind1->fake->released(lock, 100)) {
                    std::error_code ec;
                    const auto bytes = fs::file_size(periodFile(), ec);
                    r.records.set_value(ec ? 0 : static_cast<long>(bytes / ConnectionRecordSize));
                    return;
                }
        });
    }

    // What a kill would leave now, inside the window: every connection not yet stored in a
    // crash-recovery state of its own, from its start and, once its end was seen, up to it.
    void expectEveryConnectionOnDisk() {
        shell->Road().Keeper().File().Settle();
        std::vector<std::pair<std::int32_t, std::int32_t>> states;
        std::error_code ec;
        for (const auto& f : fs::directory_iterator(shell->Road().Keeper().File().Path().parent_path(), ec)) {
            TCrashBuffer buffer;
            if (f.path().extension() == ".crash" && CrashRecoveryFile(f.path()).ReadCrashFile(buffer))
                states.emplace_back(buffer.StartSecond(), buffer.TickSecond());
        }
        const std::vector<TConnectionRecord> records = stored();
        const bool aStored = std::any_of(records.begin(), records.end(), [&](const TConnectionRecord& r) {
            return Conn(r).Start() == a.begin;
        });
        const auto has = [&](const Times& t) {
            return std::any_of(states.begin(), states.end(), [&](const auto& s) {
                return s.first == t.begin && (t.end < 0 || s.second == t.end);
            });
        };
        if (!aStored) {
            EXPECT_TRUE(has(a)) << "A is not on disk with its end";
        }
        EXPECT_TRUE(has(b)) << "B is not on disk" << (b.end < 0 ? "" : " with its end");
        EXPECT_EQ(states.size(), aStored ? 1u : 2u) << "one state for each connection";
    }
    // A's end and B's start (and end) as they come while the window waits, then the way out of
    // it: nothing more (the window is answered afterwards), logind's shutdown or SIGTERM.
    void arrivals(bool aEndsHere, Next next, Way way) {
        if (aEndsHere) {
            deactivate(linkA);
            pass(1);
            a.end = secondOfDay(clk.t);
        }
        pass(2);
        linkB = ++connection;
        activate(linkB, kDslName, "pppoe", kDslDevice);
        pass(1);
        b.begin = secondOfDay(clk.t);
        EXPECT_TRUE(logind->holdsDelayLock()) << "no delay lock while B is not on disk";
        if (logind->holdsDelayLock()) watchTheRelease(releaseB);
        pass(3);
        if (next == Next::ComesAndGoes) {
            deactivate(linkB);
            pass(1);
            b.end = secondOfDay(clk.t);
            pass(1);
        }
        if (aEndsHere) expectEveryConnectionOnDisk();
        if (way == Way::Shutdown) {
            if (b.end < 0) b.end = secondOfDay(clk.t);
            shell->Events().Shutdown();
        } else if (way == Way::Terminate) {
            if (b.end < 0) b.end = secondOfDay(clk.t);
            shell->Events().Terminate();
        }
    }
};

TEST_P(KeptConnections, EveryConnectionIsStoredOnceWithItsOwnTimes) {
    const auto [window, next, way] = GetParam();
    start();
    storeDefaults(kDslName);
    TCalcFileIO& e = shell->Engine();
    if (window == Window::StartBox) {
        // A defaults entry that names a tariff structure not loaded.
        TConnectionDefault entry{};
        shell->Classifier().Checker().FillDefaults(entry, 0);
        ConnDef(entry).SetName(kUnloadedLink);
        ConnDef(entry).SetTariffFile("Entfernt.tst");
        ConnDef(entry).SetZone("Entfernte Zone");
        ASSERT_GE(e.AddConnectionDefault(entry), 0);
    }
    restartWith([&](TIniEntries& ini) {
        ini.CT = 0;
        ini.ShowConnDiscDlg = false;
        ini.ExtendedCfg.CrashRecoveryEnabled = true;
        ini.ExtendedCfg.CrashRecoveryInterval = 10;
        ini.ExtendedCfg.RequestOnCrashRecovery = false;
        ini.ExtendedCfg.WarnOnExitWhileCalculating = window == Window::ExitQuestion;
    });
    watchLogind();
    TCalcFileIO& engine = shell->Engine();
    const fs::path crashFile = shell->Road().Keeper().File().Path();
    // An entry of February, marked in the grid: what the commands of the window work on.
    const bool entryCommand =
        window == Window::OperationBox || window == Window::Picker || window == Window::DiskWait;
    if (entryCommand) {
        ASSERT_TRUE(engine.AddUser(2026, "Bernd", "", 0, DefaultRights()));
        test::StoredConnection february{"Anna", "02022026", 36000};
        february.tariff = engine.CurrentFileName;
        ASSERT_TRUE(test::StoreConnection(engine, february));
        shell->Main().MonthsComboBox->setCurrentIndex(1);
        ASSERT_EQ(shell->Main().Connections->RowCount(), 2);
        shell->Main().Connections->SetSelection({1, 1, 3, 1});
    }
    const bool answered = way == Way::Answered;
    bool inside = false;
    const auto arrive = [&](bool aEndsHere) {
        if (std::exchange(inside, true)) return;
        if (!releaseA.watch.joinable()) {
            // A's start opened the window: the lock is held while it is classified.
            EXPECT_TRUE(logind->holdsDelayLock()) << "no delay lock while A's start waits";
            if (logind->holdsDelayLock()) watchTheRelease(releaseA);
        }
        arrivals(aEndsHere, next, way);
    };

    // A, metered before the window opens; or A's start is what opens it.
    const bool startsInTheWindow = window == Window::Wizard || window == Window::StartBox;
    linkA = ++connection;
    if (!startsInTheWindow) {
        if (window == Window::EndNotice) answerWizard();
        activate(linkA, window == Window::EndNotice ? kNewLink : kDslName, "pppoe", kDslDevice);
        ASSERT_TRUE(passUntil([this] { return metering(); }));
        a.begin = engine.Running.StartSecond;
        pass(12);
        ASSERT_TRUE(logind->holdsDelayLock()) << "no delay lock for A";
        watchTheRelease(releaseA);
    }
    const auto wait = engine.AwaitDisk;
    switch (window) {
    case Window::OperationBox:
        // The refusal told inside the command.
        messages.expect("ist zur Zeit nicht möglich!");
        messages.whileShown = [&](const auto&) { arrive(true); };
        ASSERT_TRUE(shell->Main().Actions().trigger("VerbindungsEintraglschen1"));
        break;
    case Window::ExitQuestion:
        messages.expect("Möchten Sie Kalmora wirklich beenden?", mrNo);
        messages.whileShown = [&](const auto&) { arrive(true); };
        ASSERT_TRUE(shell->Main().Actions().trigger("Beenden1"));
        break;
    case Window::Picker:
        shell->MoreDlgs().PickUser = [&](const std::vector<std::string>&, const std::string&) {
            arrive(true);
            return std::optional<std::string>();
        };
        ASSERT_TRUE(shell->Main().Actions().trigger("VerbindungseintragVerschieben1"));
        break;
    case Window::DiskWait:
        // The move to Bernd waits for its note to reach the disk.
        shell->MoreDlgs().PickUser = [](const std::vector<std::string>&, const std::string&) {
            return std::optional<std::string>("Bernd");
        };
        messages.expect("wirklich an \"Bernd\" verschieben?", mrYes);
        engine.AwaitDisk = [&](DiskMarkRef done, DiskState wanted) {
            arrive(true);
            wait(std::move(done), wanted);
        };
        ASSERT_TRUE(shell->Main().Actions().trigger("VerbindungseintragVerschieben1"));
        break;
    case Window::Wizard:
        answerWizard([&](QDialog&) {
            a.begin = engine.Running.StartSecond;
            pass(4);
            arrive(true);
        });
        if (answered) messages.expect("Es wurde eine neue Voreinstellung");
        activate(linkA, kNewLink, "pppoe", kDslDevice);
        ASSERT_TRUE(passUntil([&] { return inside; }));
        break;
    case Window::StartBox:
        messages.expect("konnte nicht gefunden werden!");
        messages.whileShown = [&](const auto&) {
            a.begin = engine.Running.StartSecond;
            pass(4);
            arrive(true);
        };
        activate(linkA, kUnloadedLink, "pppoe", kDslDevice);
        ASSERT_TRUE(passUntil([&] { return inside; }));
        break;
    case Window::EndNotice:
        messages.expect("Es wurde eine neue Voreinstellung");
        // The notice comes with A's end, maybe in the same second: A ended when it opened, before
        // the next connection's seconds pass inside it.
        messages.whileShown = [&](const auto&) {
            if (a.end < 0) a.end = secondOfDay(clk.t);
            arrive(false);
        };
        deactivate(linkA);
        pass(1);
        if (a.end < 0) a.end = secondOfDay(clk.t);
        ASSERT_TRUE(passUntil([&] { return inside; }));
        break;
    }
    engine.AwaitDisk = wait;
    messages.whileShown = nullptr;
    ASSERT_TRUE(inside) << "the window did not open";
    if (answered) {
        if (next == Next::RunsOn) {
            ASSERT_TRUE(passUntil([this] { return stored().size() == 1 && metering(); })) << "B is not metered";
            EXPECT_EQ(engine.Running.StartSecond, b.begin) << "B metered from another moment";
            pass(3);
            deactivate(linkB);
            pass(1);
            b.end = secondOfDay(clk.t);
        }
        ASSERT_TRUE(passUntil([this] { return stored().size() >= 2 && !metering(); }));
        pass(1);
    } else {
        QCoreApplication::processEvents();
        end(); // as main() ends once its loop has returned
    }
    EXPECT_TRUE(messages.done());
    const auto records = stored();
    ASSERT_EQ(records.size(), 2u) << "each connection stored once";
    EXPECT_EQ(Conn(records[0]).Start(), a.begin);
    EXPECT_EQ(Conn(records[0]).End(), a.end);
    EXPECT_EQ(Conn(records[1]).Start(), b.begin);
    EXPECT_EQ(Conn(records[1]).End(), b.end);
    if (shell) shell->Road().Keeper().File().Settle();
    TCrashBuffer left;
    EXPECT_FALSE(CrashRecoveryFile(crashFile).ReadCrashFile(left)) << "a connection left in the crash-recovery file";
    // The lock goes only with the records of the connections known: A's with A's, B's with both.
    for (auto [r, records] : {std::pair{&releaseA, 1L}, std::pair{&releaseB, 2L}}) {
        ASSERT_TRUE(r->watch.joinable());
        ASSERT_EQ(r->atRelease.wait_for(std::chrono::seconds(10)), std::future_status::ready) << "the lock is held";
        EXPECT_GE(r->atRelease.get(), records) << "the lock went before the record was on disk";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Windows, KeptConnections,
    ::testing::Combine(::testing::Values(Window::OperationBox, Window::ExitQuestion, Window::Picker, Window::Wizard,
                                         Window::StartBox, Window::EndNotice, Window::DiskWait),
                       ::testing::Values(Next::ComesAndGoes, Next::RunsOn),
                       ::testing::Values(Way::Answered, Way::Shutdown, Way::Terminate)),
    [](const auto& info) { return rowName(info.param); });

class BehindABox : public test::ProgramInProcess {
protected:
    int connection = 10;
    void prepareHome() {
        start();
        storeDefaults(kDslName);
        restartWith([](TIniEntries& ini) {
            ini.CT = 0;
            ini.ShowConnDiscDlg = false;
            ini.ShowInActiveWindow = true;
            ini.showDaySum = true;
            ini.Warnings.resize(std::max<std::size_t>(ini.Warnings.size(), 12));
            ini.Warnings[11].Active = true; // the hourly chime
        });
    }
    // Another user to move an entry to, and Anna's entry of February stored; `select`: February
    // shown and the entry selected, as "Verschieben..." works on it.
    void storeAnEntryToMove(bool select) {
        TCalcFileIO& e = shell->Engine();
        ASSERT_TRUE(e.AddUser(2026, "Bernd", "", 0, DefaultRights()));
        test::StoredConnection february{"Anna", "02022026", 36000};
        february.tariff = e.CurrentFileName;
        ASSERT_TRUE(test::StoreConnection(e, february));
        if (!select) return;
        shell->Main().MonthsComboBox->setCurrentIndex(1);
        ASSERT_EQ(shell->Main().Connections->RowCount(), 2);
        shell->Main().Connections->SetSelection({1, 1, 3, 1});
    }
    // NetworkManager was asked to take a link down.
    bool hungUp() {
        QMutexLocker lock(&nm().fake->lock);
        return std::any_of(nm().fake->calls.begin(), nm().fake->calls.end(),
                           [](const QString& c) { return c.startsWith(QLatin1String("Deactivate")); });
    }
};

// A, a new link, is stored and the notice of its new defaults entry waits for its OK; B comes up
// and is metered behind it. The notice holds nothing half done: B's caption sum of the day ("Heute:")
// counts A, stored after the sums were last read, beside B's own charge.
TEST_F(BehindABox, TheDaysSumBehindTheNoticeCountsTheConnectionStoredBeforeIt) {
    prepareHome();
    shell->Main().hide(); // in the tray: other windows' captions carry the sums
    answerWizard();
    activate(++connection, kNewLink, "pppoe", kDslDevice);
    ASSERT_TRUE(passUntil([this] { return metering(); }));
    pass(70); // two minutes' units
    std::string caption, expected;
    bool inside = false;
    messages.expect("Es wurde eine neue Voreinstellung");
    messages.whileShown = [&](const auto&) {
        if (std::exchange(inside, true)) return;
        activate(++connection, kDslName, "pppoe", kDslDevice);
        ASSERT_TRUE(passUntil([this] { return metering(); })) << "B is not metered behind the notice";
        pass(3);
        const auto records = stored();
        ASSERT_EQ(records.size(), 1u);
        const double a = Conn(records[0]).Charge() + Conn(records[0]).ProviderCharge();
        ASSERT_GT(a, 0);
        caption = shell->Road().Figures().CaptionText;
        expected = "Heute: " + shell->Engine().CostText(a + shell->Road().Figures().Total);
    };
    deactivate(connection);
    ASSERT_TRUE(passUntil([&] { return inside; }));
    EXPECT_NE(caption.find(expected), std::string::npos) << caption << " lacks " << expected;
    deactivate(connection);
    ASSERT_TRUE(passUntil([this] { return !metering(); }));
}

// The housekeeping goes on behind a window: a command's window (the user picker of
// "Verschieben...", inside the command's busy spell), or the notice of A's new defaults entry.
// A has just ended when the window opens, before the next housekeeping tick (every 10 s); the
// window stays open past 18:00, when the hourly chime is due and the evening band begins. What
// the step shows comes behind the window. The idle cost text is recomposed only while no command
// is busy, and the delayed close is refused by a busy command (tried again after it): those two
// have no row behind the picker.
enum class Step { HourlyChime, IdleCostText, ToolbarCheck, DelayedClose, LeastCostRouting };
enum class StepWindow { Picker, EndNotice };
struct StepRow {
    Step step;
    StepWindow window;
};
std::string stepRowName(const StepRow& row) {
    static const char* const steps[] = {"HourlyChime", "IdleCostText", "ToolbarCheck", "DelayedClose",
                                        "LeastCostRouting"};
    return std::string(steps[static_cast<int>(row.step)]) +
           (row.window == StepWindow::Picker ? "_BehindThePicker" : "_BehindTheEndsNotice");
}

// The city zone of the test tariff with an evening band from 18:00 on weekdays.
std::string eveningTariff() {
    std::string t = test::kCityTariff;
    const std::string day = "1=23456|0.06/0/0/00:00-23:59/60/0/0101-3112,Tag\n";
    t.replace(t.find(day), day.size(),
              "1=23456|0.06/0/0/00:00-17:59/60/0/0101-3112,Tag\n"
              "3=23456|0.03/0/0/18:00-23:59/60/0/0101-3112,Abend\n");
    return t;
}

class HousekeepingBehindAWindow : public BehindABox, public ::testing::WithParamInterface<StepRow> {};

TEST_P(HousekeepingBehindAWindow, GoesOnAtEveryTick) {
    const auto [step, window] = GetParam();
    const bool picker = window == StepWindow::Picker;
    std::ofstream(programDir / "Rates.tst", std::ios::trunc) << eveningTariff();
    clk.t = LocalDateTime{2026, 3, 16, 17, 58, 0, 0};
    if (step == Step::DelayedClose) commandLine = {"kalmora", "/ShutDown"};
    start();
    storeDefaults(kDslName);
    restartWith([&](TIniEntries& ini) {
        ini.CT = 0;
        ini.ShowConnDiscDlg = false;
        ini.ShowInActiveWindow = true;
        ini.ExtendedCfg.SYSTIMECHECKINT = 10000;
        ini.Warnings.resize(std::max<std::size_t>(ini.Warnings.size(), 12));
        ini.Warnings[11].Active = true; // the hourly chime
        ini.DialUp.LCRActivated = step == Step::LeastCostRouting;
    });
    TCalcFileIO& e = shell->Engine();
    TMain& main = shell->Main();
    if (picker) {
        ASSERT_NO_FATAL_FAILURE(storeAnEntryToMove(true));
    }
    int quits = 0;
    shell->Exit().quit = [&] { ++quits; };
    TMainMoreDlgs& more = shell->MoreDlgs();
    QAction* toolbarItem = main.Actions().action("MainMenuToolbar1Active");
    ASSERT_NE(toolbarItem, nullptr);
    const double hour = road::DaysOf(LocalDateTime{2026, 3, 16, 18, 0, 0, 0});

    if (!picker) answerWizard();
    activate(++connection, picker ? kDslName : kNewLink, "pppoe", kDslDevice);
    ASSERT_TRUE(passUntil([this] { return metering(); }));
    pass(20);

    bool inside = false;
    const auto queuedRan = std::make_shared<bool>(false); // work handed to the file layer behind the window
    const auto behindTheWindow = [&] {
        if (std::exchange(inside, true)) return;
        e.WhenNoWalk([queuedRan] { *queuedRan = true; });
        EXPECT_FALSE(*queuedRan) << "the window holds nothing";
        // What the step would change has not been done before the window opened.
        switch (step) {
        case Step::HourlyChime: ASSERT_LE(more.NextHourAlarm, hour + 1e-9); break;
        case Step::IdleCostText: ASSERT_TRUE(main.CostTextLabel->text().contains(QStringLiteral("0,06"))); break;
        case Step::ToolbarCheck:
            ASSERT_TRUE(toolbarItem->isChecked());
            main.ToolBar1->hide(); // the tool bar goes while the window is open
            break;
        case Step::DelayedClose: ASSERT_FALSE(shell->Exit().Ended()); break;
        case Step::LeastCostRouting: ASSERT_FALSE(shell->LeastCostRouting().Running); break;
        }
        pass(150); // past 18:00, and many ticks
        switch (step) {
        case Step::HourlyChime: EXPECT_GT(more.NextHourAlarm, hour + 1e-9) << "the chime waited"; break;
        case Step::IdleCostText:
            EXPECT_TRUE(main.CostTextLabel->text().contains(QStringLiteral("0,03")))
                << main.CostTextLabel->text().toStdString() << ": the evening band is not shown";
            break;
        case Step::ToolbarCheck: EXPECT_FALSE(toolbarItem->isChecked()) << "the menu item shows a hidden tool bar"; break;
        case Step::DelayedClose:
            EXPECT_TRUE(shell->Exit().Ended()) << "the delayed close waited";
            EXPECT_EQ(quits, 1);
            break;
        case Step::LeastCostRouting: EXPECT_TRUE(shell->LeastCostRouting().Running) << "routing was not switched on"; break;
        }
    };
    deactivate(connection);
    if (picker) {
        ASSERT_TRUE(passUntil([this] { return !metering(); }));
        more.PickUser = [&](const std::vector<std::string>&, const std::string&) {
            behindTheWindow();
            return std::optional<std::string>();
        };
        ASSERT_TRUE(main.Actions().trigger("VerbindungseintragVerschieben1"));
    } else {
        messages.expect("Es wurde eine neue Voreinstellung");
        messages.whileShown = [&](const auto&) { behindTheWindow(); };
        ASSERT_TRUE(passUntil([&] { return inside; }));
        messages.whileShown = nullptr;
    }
    ASSERT_TRUE(inside) << "the window did not open";
    EXPECT_TRUE(messages.done());
}

INSTANTIATE_TEST_SUITE_P(Steps, HousekeepingBehindAWindow,
                         ::testing::Values(StepRow{Step::HourlyChime, StepWindow::Picker},
                                           StepRow{Step::HourlyChime, StepWindow::EndNotice},
                                           StepRow{Step::IdleCostText, StepWindow::EndNotice},
                                           StepRow{Step::ToolbarCheck, StepWindow::Picker},
                                           StepRow{Step::ToolbarCheck, StepWindow::EndNotice},
                                           StepRow{Step::DelayedClose, StepWindow::EndNotice},
                                           StepRow{Step::LeastCostRouting, StepWindow::Picker},
                                           StepRow{Step::LeastCostRouting, StepWindow::EndNotice}),
                         [](const auto& info) { return stepRowName(info.param); });

// The tick's steps over the data files (here the removal of the crash-recovery file, due after
// every connection) wait while a command's window is open, and run once it has closed.
TEST_F(BehindABox, TheHousekeepingsDataFileStepsWaitForACommandsWindow) {
    prepareHome();
    ASSERT_NO_FATAL_FAILURE(storeAnEntryToMove(true));
    activate(++connection, kDslName, "pppoe", kDslDevice);
    ASSERT_TRUE(passUntil([this] { return metering(); }));
    pass(20);
    deactivate(connection);
    ASSERT_TRUE(passUntil([this] { return !metering(); }));
    MainState& state = shell->Main().State;
    bool inside = false;
    shell->MoreDlgs().PickUser = [&](const std::vector<std::string>&, const std::string&) {
        inside = true;
        state.CrashFileCleared = false; // due again
        pass(10);
        EXPECT_FALSE(state.CrashFileCleared) << "a step over the data files ran inside the command";
        return std::optional<std::string>();
    };
    ASSERT_TRUE(shell->Main().Actions().trigger("VerbindungseintragVerschieben1"));
    ASSERT_TRUE(inside);
    EXPECT_TRUE(passUntil([&] { return state.CrashFileCleared; }, 5)) << "the waiting steps never ran";
}

// The step that removes the crash-recovery file waits behind a command's window, and B comes up
// and is metered behind it meanwhile: the step, run once the window has closed, decides then
// what it may remove, and leaves B's file with B in it.
TEST_F(BehindABox, TheHousekeepingsWaitingStepLeavesTheFileOfAConnectionBegunMeanwhile) {
    prepareHome();
    ASSERT_NO_FATAL_FAILURE(storeAnEntryToMove(true));
    MainState& state = shell->Main().State;
    CrashRecoveryFile& crashFile = shell->Road().Keeper().File();
    std::int32_t beginB = -1;
    shell->MoreDlgs().PickUser = [&](const std::vector<std::string>&, const std::string&) {
        state.CrashFileCleared = false; // due, and waiting behind the window
        pass(2);
        activate(++connection, kDslName, "pppoe", kDslDevice);
        EXPECT_TRUE(passUntil([this] { return metering(); })) << "B is not metered behind the window";
        beginB = shell->Engine().Running.StartSecond;
        pass(3);
        return std::optional<std::string>();
    };
    ASSERT_TRUE(shell->Main().Actions().trigger("VerbindungseintragVerschieben1"));
    ASSERT_GE(beginB, 0);
    ASSERT_TRUE(metering());
    pass(3); // the waiting step has run
    ASSERT_TRUE(crashFile.Settle());
    TCrashBuffer onDisk;
    ASSERT_TRUE(CrashRecoveryFile(crashFile.Path()).ReadCrashFile(onDisk)) << "B's crash-recovery file was removed";
    EXPECT_EQ(onDisk.StartSecond(), beginB);
    deactivate(connection);
    ASSERT_TRUE(passUntil([this] { return !metering(); }));
    EXPECT_TRUE(passUntil([&] { return state.CrashFileCleared; }, 5)) << "the step never ran";
}

// A day limit; A is stored; a window opens and B comes up behind it: a command's window
// ("Verschieben...": its user picker, inside the command's busy spell; the day's sum is the one
// read last plus what was stored since), or the notice of A's new defaults entry (which holds
// nothing half done: the sums are read as usual). A's cost counts, so B is cut as soon as A's
// and B's costs reach the limit, behind the window as without it. A's cost alone stays below the
// limit.
enum class LimitWindow { Picker, EndNotice };
class DayLimitBehindAWindow : public BehindABox, public ::testing::WithParamInterface<LimitWindow> {
protected:
    // A metered under a day limit it cannot reach; for the picker, another user to move an entry
    // to and the entry selected.
    void meterAWithADayLimit(bool picker) {
        prepareHome();
        if (picker) {
            ASSERT_NO_FATAL_FAILURE(storeAnEntryToMove(true));
        }
        TDialUpNetworkConnection& limit = shell->Ini().DialUp;
        limit.DisconnectBudgetEnabled = true;
        limit.DiscDayRateOverrun = true;
        limit.DiscDayOverrunRate = 1000;
        if (!picker) answerWizard();
        activate(++connection, picker ? kDslName : kNewLink, "pppoe", kDslDevice);
        ASSERT_TRUE(passUntil([this] { return metering(); }));
    }
    // A ends and the window opens: the picker of "Verschieben..." once A is stored (after
    // `beforeThePicker`), or the notice of A's new defaults entry as A is stored. `behind` runs
    // inside it, once.
    void endAUnderTheWindow(bool picker, const std::function<void()>& behind,
                            const std::function<void()>& beforeThePicker = {}) {
        bool inside = false;
        const auto once = [&] {
            if (!std::exchange(inside, true)) behind();
        };
        if (picker) {
            deactivate(connection);
            ASSERT_TRUE(passUntil([this] { return !metering(); }));
            if (beforeThePicker) beforeThePicker();
            auto& pick = shell->MoreDlgs().PickUser;
            const auto programs = std::exchange(pick, [&](const std::vector<std::string>&, const std::string&) {
                once();
                return std::optional<std::string>();
            });
            const bool triggered = shell->Main().Actions().trigger("VerbindungseintragVerschieben1");
            pick = programs;
            ASSERT_TRUE(triggered);
        } else {
            messages.expect("Es wurde eine neue Voreinstellung");
            messages.whileShown = [&](const auto&) { once(); };
            deactivate(connection);
            const bool opened = passUntil([&] { return inside; });
            messages.whileShown = nullptr;
            ASSERT_TRUE(opened);
        }
        ASSERT_TRUE(inside);
    }
};

TEST_P(DayLimitBehindAWindow, CountsTheConnectionStoredBeforeIt) {
    const bool picker = GetParam() == LimitWindow::Picker;
    ASSERT_NO_FATAL_FAILURE(meterAWithADayLimit(picker));
    TCalcFileIO& e = shell->Engine();
    TDialUpNetworkConnection& limit = shell->Ini().DialUp;
    pass(70); // two minutes' units

    double a = -1;
    // A's cost, once it is stored: the limit reached once B has cost half of it.
    const auto limitFromA = [&] {
        const auto records = stored();
        ASSERT_EQ(records.size(), 1u);
        a = Conn(records[0]).Charge() + Conn(records[0]).ProviderCharge();
        ASSERT_GT(a, 0);
        limit.DiscDayOverrunRate = a * 1.5;
    };
    bool cut = false;
    double bAtCut = -1;
    const auto behindTheWindow = [&] {
        if (!picker) limitFromA();
        EXPECT_EQ(e.OperationUnderWay(), picker);
        activate(++connection, kDslName, "pppoe", kDslDevice);
        EXPECT_TRUE(passUntil([this] { return metering(); })) << "B is not metered behind the window";
        cut = passUntil([&] { return hungUp(); }, 400);
        bAtCut = shell->Road().Figures().Total;
    };
    ASSERT_NO_FATAL_FAILURE(endAUnderTheWindow(picker, behindTheWindow, limitFromA));
    EXPECT_TRUE(cut) << "B was not cut by the day limit behind the window";
    EXPECT_LT(bAtCut, a) << "B was cut only once its own cost reached the limit";
    deactivate(connection);
    ASSERT_TRUE(passUntil([this] { return stored().size() == 2 && !metering(); }));
}

// The window stays open over midnight (A stored on the day before, its cost below the limit)
// while B is metered: the new day's sum starts afresh, without A and without waiting for the
// window. B's own cost reaches the limit a unit after the old day's sums would have.
TEST_P(DayLimitBehindAWindow, TheNewDayStartsItsSumAfreshAtMidnight) {
    const bool picker = GetParam() == LimitWindow::Picker;
    clk.t = LocalDateTime{2026, 3, 16, 23, 57, 0, 0};
    ASSERT_NO_FATAL_FAILURE(meterAWithADayLimit(picker));
    TDialUpNetworkConnection& limit = shell->Ini().DialUp;
    pass(30);

    const auto at = [this](int hour, int minute, int second) {
        return [=, this] { return clk.t.hour == hour && clk.t.minute == minute && clk.t.second >= second; };
    };
    double a = -1, limitAtMidnight = -1, bAtCut = -1;
    bool cut = false;
    LocalDateTime cutAt{};
    const auto behindTheWindow = [&] {
        const auto records = stored();
        ASSERT_EQ(records.size(), 1u);
        a = Conn(records[0]).Charge() + Conn(records[0]).ProviderCharge();
        ASSERT_GT(a, 0);
        ASSERT_TRUE(passUntil(at(23, 59, 20), 300));
        activate(++connection, kDslName, "pppoe", kDslDevice);
        ASSERT_TRUE(passUntil([this] { return metering(); })) << "B is not metered behind the window";
        ASSERT_TRUE(passUntil(at(23, 59, 50)));
        // Reached only once B has cost A's amount more after midnight; the old day's sums with
        // A in them would reach it at B's next unit.
        limitAtMidnight = a + shell->Road().Figures().Total + 0.01;
        limit.DiscDayOverrunRate = limitAtMidnight;
        cut = passUntil([&] { return hungUp(); }, 400);
        cutAt = clk.t;
        bAtCut = shell->Road().Figures().Total;
    };
    ASSERT_NO_FATAL_FAILURE(endAUnderTheWindow(picker, behindTheWindow));
    EXPECT_TRUE(cut) << "B was not cut by the new day's limit behind the window";
    EXPECT_EQ(cutAt.day, 17) << "B was cut before midnight";
    EXPECT_GE(bAtCut, limitAtMidnight - 1e-9) << "B was cut by the old day's sum";
    deactivate(connection);
    ASSERT_TRUE(passUntil([this] { return !metering(); }));
}

INSTANTIATE_TEST_SUITE_P(Windows, DayLimitBehindAWindow, ::testing::Values(LimitWindow::Picker, LimitWindow::EndNotice),
                         [](const auto& info) { return info.param == LimitWindow::Picker ? "Picker" : "EndNotice"; });

// What a tick behind a command's window checks on what was stored before the window: the day or
// the period limit (the connection cut) or the budget warning (its window).
enum class Check { DayLimit, PeriodLimit, BudgetWarning };
// What is done by hand after A is stored, before the window.
enum class ByHand { Nothing, EntryAdded, AChanged };
struct Behind {
    const char* name;
    Check check;
    ByHand byHand;
};

void PrintTo(const Behind& row, std::ostream* out) { *out << row.name; }

class BehindAPicker : public BehindABox, public ::testing::WithParamInterface<Behind> {};

// A is stored (then an entry added by hand, or A changed by hand to ten minutes); a command's
// window opens ("Verschieben...": its user picker, inside the command's busy spell) and B comes
// up behind it. The tick's sums are the ones read last (during A) plus what was stored since
// (a change's old values taken out): everything stored before the window counts once, so B
// reaches the limit or the warning's threshold, set a quarter of the cheapest stored cost above
// what is stored, with the unit that brings its own cost to that quarter, behind the window as
// without it.
TEST_P(BehindAPicker, TheLimitsAndTheBudgetWarningCountWhatWasStoredBeforeIt) {
    const Behind row = GetParam();
    const bool warning = row.check == Check::BudgetWarning;
    prepareHome();
    TCalcFileIO& e = shell->Engine();
    ASSERT_NO_FATAL_FAILURE(storeAnEntryToMove(false));
    TDialUpNetworkConnection& limit = shell->Ini().DialUp;
    limit.DisconnectBudgetEnabled = true;
    limit.DiscDayRateOverrun = row.check == Check::DayLimit;
    limit.DiscMonthRateOverrun = row.check == Check::PeriodLimit;
    limit.DiscDayOverrunRate = limit.DiscMonthOverrunRate = 1000;
    // March has a budget: every store books its use.
    std::array<double, 12> budgets{}, used{};
    budgets[2] = 1000;
    ASSERT_TRUE(e.WriteBudgets(3, 2026, "Anna", &budgets, &used, nullptr));
    activate(++connection, kDslName, "pppoe", kDslDevice);
    ASSERT_TRUE(passUntil([this] { return metering(); }));
    pass(70); // two minutes' units
    deactivate(connection);
    ASSERT_TRUE(passUntil([this] { return !metering(); }));
    if (row.byHand != ByHand::Nothing) {
        const bool add = row.byHand == ByHand::EntryAdded;
        answer("EntryEditDlg", [add](QDialog& d) {
            auto& form = static_cast<TEntryEditDlg&>(d);
            if (add) form.EntryDate->setText(QStringLiteral("16.03.2026"));
            form.EntryTimeFrom->setText(QStringLiteral("08:00:00"));
            form.EntryTimeTo->setText(QStringLiteral("08:10:00"));
            form.EntryConnectTime->setText(QStringLiteral("00:10:00"));
            form.SaveBtn->click();
        });
        if (add) {
            ASSERT_TRUE(shell->Main().Actions().trigger("VerbindungseintragHinzufgen1"));
        } else {
            ASSERT_EQ(shell->Main().Connections->Cells(1, 1), "16.03.2026");
            shell->Main().Connections->SetSelection({1, 1, 3, 1});
            messages.expect("Eintrag 1 wurde gespeichert.");
            ASSERT_TRUE(shell->Main().Actions().trigger("Verbindungseintragndern1"));
            ASSERT_TRUE(messages.done());
        }
    }
    shell->Main().MonthsComboBox->setCurrentIndex(1); // February: what the command works on
    shell->Main().Connections->SetSelection({1, 1, 3, 1});
    const auto records = stored();
    ASSERT_EQ(records.size(), row.byHand == ByHand::EntryAdded ? 2u : 1u);
    double sum = 0, cheapest = 1e9;
    for (const TConnectionRecord& r : records) {
        const double cost = Conn(r).Charge() + Conn(r).ProviderCharge();
        ASSERT_GT(cost, 0);
        sum += cost;
        cheapest = std::min(cheapest, cost);
    }
    const double reach = sum + cheapest / 4;
    limit.DiscDayOverrunRate = limit.DiscMonthOverrunRate = reach;
    if (warning) {
        ASSERT_GE(e.GetBudgets(3, 2026, "Anna", budgets, used), 0);
        ASSERT_NEAR(used[2], sum, 1e-9) << "the stores did not book their use";
        budgets[2] = 2 * reach; // its half is reached
        ASSERT_TRUE(e.WriteBudgets(3, 2026, "Anna", &budgets, nullptr, nullptr));
        TWarningEntry& w = shell->Ini().Warnings[kWarnBudget];
        w.Active = w.WarnWindow = true;
        w.Value = 50;
    }

    const auto warningWindow = []() -> TWarningDlg* {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<TWarningDlg*>(w); d && d->isVisible()) return d;
        return nullptr;
    };
    bool inside = false, reached = false;
    double bAtReach = -1;
    shell->MoreDlgs().PickUser = [&](const std::vector<std::string>&, const std::string&) {
        inside = true;
        EXPECT_TRUE(e.OperationUnderWay());
        activate(++connection, kDslName, "pppoe", kDslDevice);
        EXPECT_TRUE(passUntil([this] { return metering(); })) << "B is not metered behind the picker";
        reached = passUntil([&] { return warning ? warningWindow() != nullptr : hungUp(); }, 400);
        bAtReach = shell->Road().Figures().Total;
        return std::optional<std::string>();
    };
    ASSERT_TRUE(shell->Main().Actions().trigger("VerbindungseintragVerschieben1"));
    ASSERT_TRUE(inside);
    EXPECT_TRUE(reached) << (warning ? "B got no budget warning behind the picker"
                                     : "B was not cut by the limit behind the picker");
    EXPECT_LT(bAtReach, cheapest) << "B reached it only with its own cost";
    EXPECT_GE(sum + bAtReach, reach - 1e-9) << "B reached it too early: something was counted twice";
    if (TWarningDlg* shown = warningWindow()) {
        EXPECT_TRUE(warning);
        // The share it tells is that of everything stored and B's cost.
        const long percent = std::lround((sum + bAtReach) * 100 / budgets[2]);
        EXPECT_EQ(shown->WarningMonthBudgetLabel->text().toStdString(),
                  "Sie haben soeben " + std::to_string(percent) + "% des Monatsbudgets überschritten");
        shown->CloseBtn->click();
    }
    deactivate(connection);
    ASSERT_TRUE(passUntil([&] { return stored().size() == records.size() + 1 && !metering(); }));
}

INSTANTIATE_TEST_SUITE_P(Rows, BehindAPicker,
                         ::testing::Values(Behind{"DayLimit_EntryAddedByHand", Check::DayLimit, ByHand::EntryAdded},
                                           Behind{"PeriodLimit_EntryAddedByHand", Check::PeriodLimit,
                                                  ByHand::EntryAdded},
                                           Behind{"DayLimit_AChangedByHand", Check::DayLimit, ByHand::AChanged},
                                           Behind{"BudgetWarning_AStored", Check::BudgetWarning, ByHand::Nothing}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace kalmora
