// The program as main() assembles it, in this process: an operation over the stored connections
// that tells something in its middle (a period file that ends in a partial record) is not
// entered again while its message is open. The metering tick with the day limit and the caption's
// sums, a connection's end, the housekeeping, SIGTERM and the request "7FFD 32" arrive while the
// message is open; once the operation has returned, only the entries the user marked, changed or
// added differ, every year summary matches its records, and the connection is stored once with
// its own times. The same arrivals come while a change waits for its note to reach the disk (a
// slow disk), in the loop that runs the window meanwhile.
#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QTimer>

#include <atomic>
#include <cmath>
#include <memory>
#include <ostream>

#include "ProgramInProcess.h"
#include "components/TCheckBoxGrid.h"
#include "engine/CrashFile.h"
#include "dialogs/EntryDialogs.h"
#include "engine/TProviderClass.h"
#include "engine/UserRecords.h"
#include "shell/assembly/ExternalRequests.h"
#include "shell/assembly/SystemEvents.h"
#include "shell/commands/MonthView.h"
#include "shell/main/TMainMoreDlgs.h"
#include "shell/road/ConnectionRoad.h"
#include "shell/road/Housekeeping.h"
#include "support/ProviderTariffs.h"
#include "support/StoredConnection.h"

namespace kalmora {
namespace {

namespace fs = std::filesystem;

enum class BoxedOperation { Delete, Move, Category, Change, Add };
enum class ArrivalInBox { Tick, End, Housekeeping, Terminate, EndRequest };
struct OperationRow {
    const char* name;
    BoxedOperation operation;
    ArrivalInBox arrival;
    bool inDiskWait = false; // the arrival comes while the change waits for its note's flush, not in a message
};
void PrintTo(const OperationRow& r, std::ostream* os) { *os << r.name; }

// Anna's entries of February 2026 by number: charge and provider charge.
const double kFebruaryCharges[] = {0.10, 0.20, 0.30};
constexpr double kFebruaryProviderCharge = 0.05;

class OperationFiles : public test::ProgramInProcess {
protected:
    fs::path data() const { return dirs.data / "Kalmora"; }
    std::vector<TConnectionRecord> records(const char* name) const {
        std::ifstream in(data() / name, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), {});
        std::vector<TConnectionRecord> out(bytes.size() / ConnectionRecordSize);
        for (std::size_t i = 0; i < out.size(); ++i)
            std::copy_n(bytes.data() + i * ConnectionRecordSize, ConnectionRecordSize, out[i].begin());
        return out;
    }
    std::vector<TUserYearRecord> yearRecords() const {
        std::ifstream in(data() / "USR2026.dat", std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), {});
        std::vector<TUserYearRecord> out(bytes.size() / UserYearRecordSize);
        for (std::size_t i = 0; i < out.size(); ++i)
            std::copy_n(bytes.data() + i * UserYearRecordSize, UserYearRecordSize, out[i].begin());
        return out;
    }
    // Every user's summary of February and March holds the count and charges of its live records.
    void summariesMatchTheirRecords() const {
        const auto years = yearRecords();
        ASSERT_FALSE(years.empty());
        for (const auto& y : years) {
            const std::string user = Year(y).Name();
            for (int period : {2, 3}) {
                SCOPED_TRACE(user + " " + std::to_string(period));
                int count = 0;
                double charges = 0;
                for (const auto& r : records(period == 2 ? "C022026.dat" : "C032026.dat"))
                    if (Conn(r).IsLive() && Conn(r).UserName() == user) {
                        ++count;
                        charges += Conn(r).Charge();
                    }
                EXPECT_EQ(Year(y).EntryCount(period), count);
                EXPECT_NEAR(Year(y).ChargeSum(period), charges, 1e-6);
            }
        }
    }
    TCheckBoxGrid& grid() { return *shell->Main().Connections; }
    int rowOf(const std::string& number) {
        for (int r = 1; r < grid().RowCount(); ++r)
            if (grid().Cells(0, r) == number) return r;
        return -1;
    }
    // The zone the program has when a connection's defaults are stored; another one is chosen
    // from the menu before the operation, so that the current zone is not the defaults' one.
    std::string chooseAnotherZone() {
        const std::string defaults = shell->Engine().CurrentZoneNameStripped;
        QAction* other = action("TariffZone0_1");
        EXPECT_TRUE(other && other->isEnabled());
        if (other) other->trigger();
        EXPECT_NE(shell->Engine().CurrentZoneNameStripped, defaults);
        return defaults;
    }
};

class MessageInAnOperation : public OperationFiles, public ::testing::WithParamInterface<OperationRow> {};

// Entries 1 and 2 of February (an earlier month) are deleted, or moved to Bernd, or entry 2 is
// changed ("Ändern…"), or an entry of February is added by hand, or the category chosen in a
// connection's summary is written into March; the period file now ends in a partial record, and
// its load in the middle of the operation tells so. While that message is open a connection
// starts, is metered, and the arrival of the row comes. The form names a zone other than the
// connection's defaults', and so does the program's current zone: the connection is metered and
// stored with its defaults' zone, the entry with the form's.
TEST_P(MessageInAnOperation, NothingEntersTheOperationWhileItsMessageIsOpen) {
    const OperationRow& row = GetParam();
    std::ofstream(programDir / "Provider.ini") << test::kMinuteProviderTariffs;
    start();
    storeDefaults(test::kDslName);
    const std::string defaultsZone = shell->Engine().CurrentZoneNameStripped;
    const bool summary = row.operation == BoxedOperation::Category;
    restartWith([summary](TIniEntries& ini) {
        ini.CT = 0;
        ini.ShowConnDiscDlg = summary;
        ini.LastSelectedCategory = 0;
        ini.ExtendedCfg.CLRCACHE = true; // every look at the entries reads the file
        ini.ExtendedCfg.CrashRecoveryEnabled = true;
        ini.ExtendedCfg.CrashRecoveryInterval = 10;
        ini.ExtendedCfg.RequestOnCrashRecovery = false;
        ini.ExtendedCfg.WarnOnExitWhileCalculating = false;
        // The day limit and the caption's day and period sums: each tick reads today's entries.
        ini.DialUp.DisconnectBudgetEnabled = true;
        ini.DialUp.DiscDayRateOverrun = true;
        ini.DialUp.DiscDayOverrunRate = 1000;
        ini.ShowInActiveWindow = true;
        ini.showDaySum = true;
        ini.showMonthSums = true;
    });
    TCalcFileIO& e = shell->Engine();
    e.Providers->AddUserProvider("Anna", "Minutennetz");
    const int provider = e.Providers->IndexOfProvider("Minutennetz");
    ASSERT_GE(provider, 0);
    ASSERT_TRUE(e.AddUser(2026, "Bernd", "", 0, DefaultRights()));
    for (std::size_t i = 0; i < std::size(kFebruaryCharges); ++i) {
        test::StoredConnection c{"Anna", "0" + std::to_string(i + 2) + "022026", 36000};
        c.charge = kFebruaryCharges[i];
        c.providerCharge = kFebruaryProviderCharge;
        c.providerIndex = provider;
        c.tariff = e.CurrentFileName;
        ASSERT_TRUE(test::StoreConnection(e, c));
    }
    test::StoredConnection march{"Anna", "02032026", 36000};
    march.tariff = e.CurrentFileName;
    ASSERT_TRUE(test::StoreConnection(e, march));

    ASSERT_EQ(chooseAnotherZone(), defaultsZone);
    std::string formZone;
    shell->Main().MonthsComboBox->setCurrentIndex(1); // February
    ASSERT_EQ(grid().RowCount(), 4);
    ASSERT_LT(rowOf("2"), rowOf("1"));
    const bool change = row.operation == BoxedOperation::Change, add = row.operation == BoxedOperation::Add;
    grid().SetSelection({1, rowOf("2"), 3, change ? rowOf("2") : rowOf("1")});
    auto damageFebruary = [this] {
        std::ofstream(data() / "C022026.dat", std::ios::binary | std::ios::app) << std::string(300, '\x7f');
    };

    int workId = 0;
    std::int32_t summarized = -1; // the start of the connection whose summary is answered
    int connection = 0;
    if (summary) {
        TCategory work;
        ASSERT_TRUE(e.SetCategory(work, "Arbeit", "") && e.SaveCategories());
        workId = work.id;
        dialogs.holdConnDisc = true;
        activate(++connection, test::kDslName, "pppoe", test::kDslDevice);
        ASSERT_TRUE(passUntil([this] { return metering(); }));
        summarized = secondOfDay(clk.t);
        pass(5);
        deactivate(connection);
        ASSERT_TRUE(passUntil([this] { return !metering(); }));
        ASSERT_TRUE(dialogs.ConnDiscOpen());
        std::ofstream(data() / "C032026.dat", std::ios::binary | std::ios::app) << std::string(300, '\x7f');
    }
    const char* told = "Zu wenig Bytes gelesen als erforderlich.";
    const bool inDiskWait = row.inDiskWait;

    std::int32_t begin = -1, endSecond = -1;
    bool arrived = false;
    auto arrive = [&] {
        arrived = true;
        // A connection starts while the message is open or the wait goes on (it is metered at
        // once), and ticks.
        activate(++connection, test::kDslName, "pppoe", test::kDslDevice);
        EXPECT_TRUE(passUntil([this] { return metering(); }));
        begin = secondOfDay(clk.t);
        pass(3);
        switch (row.arrival) {
        case ArrivalInBox::Tick:
            break;
        case ArrivalInBox::End:
            endSecond = secondOfDay(clk.t);
            deactivate(connection);
            pass(3);
            break;
        case ArrivalInBox::Housekeeping:
            shell->HouseKeeping().SysTimeCheckTimerTimer();
            break;
        case ArrivalInBox::Terminate:
            endSecond = secondOfDay(clk.t);
            shell->Events().Terminate();
            break;
        case ArrivalInBox::EndRequest:
            // Refused while a connection is metered: the program goes on as it was.
            EXPECT_EQ(shell->Requests().Handle("7FFD 32"), QByteArray("7FFD 34"));
            pass(1);
            break;
        }
    };
    const auto wait = e.AwaitDisk;
    ASSERT_TRUE(wait);
    // Put back while the program runs (a terminated one is gone with it).
    const auto programsWait = qScopeGuard([&] {
        if (shell) e.AwaitDisk = wait;
    });
    if (inDiskWait) {
        // A slow disk: the note is on disk only once the arrival has come, inside the program's
        // wait for it.
        e.AwaitDisk = [&](DiskMarkRef done, DiskState wanted) {
            if (arrived) return wait(std::move(done), wanted);
            auto slow = std::make_shared<DiskMark>();
            QTimer::singleShot(0, [&, done, slow, wanted] {
                arrive();
                // An end waits for the operation, with the second it was seen.
                for (const auto& r : records("C032026.dat"))
                    EXPECT_NE(Conn(r).Date(), "16032026") << "a connection was stored inside the operation";
                // The disk's own thread, in its own time: the program's clock stands meanwhile.
                EXPECT_TRUE(QTest::qWaitFor([&] { return done->Settled(wanted); }, 30000))
                    << "the note never reached the disk";
                slow->Set(DiskState::Flushed);
            });
            wait(slow, wanted);
        };
    } else {
        messages.whileShown = [&](const test::ScriptedMessages::Shown& shown) {
            // The February file is damaged while the command asks: its load after the question,
            // in the middle of the operation, tells so.
            if (shown.text.find("wirklich") != std::string::npos) damageFebruary();
            if (!arrived && shown.text.find(told) != std::string::npos) arrive();
        };
    }
    if (summary) {
        messages.expect(told);
        dialogs.AnswerConnDisc({false, 1, workId, false});
    } else if (row.operation == BoxedOperation::Delete) {
        messages.expect("Möchten Sie die Einträge 1 bis 2 wirklich löschen?", mrYes);
        if (!inDiskWait) messages.expect(told);
        ASSERT_TRUE(shell->Main().Actions().trigger("VerbindungsEintraglschen1"));
    } else if (change || add) {
        // The February file is damaged while the user fills in the form: its load in the
        // middle of the store tells so.
        answer("EntryEditDlg", [&](QDialog& d) {
            if (!inDiskWait) damageFebruary();
            auto& form = static_cast<TEntryEditDlg&>(d);
            form.EntryTarifzoneCB->setCurrentIndex(1);
            formZone = form.EntryTarifzoneCB->currentText().toStdString();
            if (add) {
                form.EntryDate->setText(QStringLiteral("10.02.2026"));
                form.EntryTimeFrom->setText(QStringLiteral("08:00:00"));
            }
            form.EntryTimeTo->setText(add ? QStringLiteral("08:10:00") : QStringLiteral("10:10:00"));
            form.EntryConnectTime->setText(QStringLiteral("00:10:00"));
            form.SaveBtn->click();
        });
        if (!inDiskWait) messages.expect(told);
        // Once the program is ending, what the command tells afterwards goes to the log.
        if (change && row.arrival != ArrivalInBox::Terminate) messages.expect("Eintrag 2 wurde gespeichert.");
        ASSERT_TRUE(shell->Main().Actions().trigger(change ? "Verbindungseintragndern1" : "VerbindungseintragHinzufgen1"));
    } else {
        shell->MoreDlgs().PickUser = [](const std::vector<std::string>&, const std::string&) {
            return std::optional<std::string>("Bernd");
        };
        messages.expect("Möchten Sie die Einträge 1 bis 2 wirklich an \"Bernd\" verschieben?", mrYes);
        if (!inDiskWait) messages.expect(told);
        ASSERT_TRUE(shell->Main().Actions().trigger("VerbindungseintragVerschieben1"));
    }
    ASSERT_TRUE(arrived) << (inDiskWait ? "no wait for the disk in the operation" : "no message in the operation");
    QCoreApplication::processEvents(); // what waited for the operation
    if (row.arrival == ArrivalInBox::Terminate) {
        if (inDiskWait) {
            // The end asked inside the wait's loop ends main()'s loop too, once it runs again.
            QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
            QCoreApplication::exec();
        }
        end(); // as main() ends after its loop has returned
    } else {
        if (endSecond < 0) {
            endSecond = secondOfDay(clk.t);
            deactivate(connection);
        }
        ASSERT_TRUE(passUntil([this] { return !metering(); })) << "the end was not stored";
    }
    messages.whileShown = nullptr;
    EXPECT_TRUE(messages.done());

    // Only the marked entries changed, or the one added.
    const auto february = records("C022026.dat");
    ASSERT_EQ(february.size(), add ? 4u : 3u);
    for (std::size_t i = 0; i < february.size(); ++i) {
        const auto c = Conn(february[i]);
        SCOPED_TRACE("entry " + std::to_string(i + 1));
        if (i == 3) {
            EXPECT_TRUE(c.IsLive());
            EXPECT_EQ(c.UserName(), "Anna");
            EXPECT_EQ(c.Serial(), 4);
            EXPECT_EQ(c.Date(), "10022026");
            EXPECT_EQ(c.Start(), 8 * 3600);
            EXPECT_EQ(c.End(), 8 * 3600 + 600);
            EXPECT_EQ(c.ZoneName(), formZone);
        } else if (i == 2 || summary || add || (change && i == 0)) {
            EXPECT_TRUE(c.IsLive());
            EXPECT_EQ(c.UserName(), "Anna");
            EXPECT_EQ(c.Serial(), static_cast<std::int32_t>(i + 1));
            EXPECT_EQ(c.Date(), "0" + std::to_string(i + 2) + "022026");
            EXPECT_EQ(c.End(), 36060);
        } else if (change) {
            EXPECT_TRUE(c.IsLive());
            EXPECT_EQ(c.UserName(), "Anna");
            EXPECT_EQ(c.Serial(), 2);
            EXPECT_EQ(c.Date(), "03022026");
            EXPECT_EQ(c.End(), 36600);
            EXPECT_EQ(c.ZoneName(), formZone);
        } else if (row.operation == BoxedOperation::Delete) {
            EXPECT_FALSE(c.IsLive());
        } else {
            EXPECT_TRUE(c.IsLive());
            EXPECT_EQ(c.UserName(), "Bernd");
            EXPECT_EQ(c.Date(), "0" + std::to_string(i + 2) + "022026");
        }
    }
    // The connection is stored once, with its own times, beside the entry that was there.
    int connections = 0;
    for (const auto& r : records("C032026.dat")) {
        const auto c = Conn(r);
        if (!c.IsLive()) continue;
        if (c.Date() == "02032026") {
            EXPECT_EQ(c.Start(), 36000);
            continue;
        }
        EXPECT_EQ(c.Date(), "16032026");
        if (c.Start() == summarized) {
            EXPECT_EQ(c.CategoryId(), workId) << "the category chosen";
            continue;
        }
        ++connections;
        EXPECT_NEAR(c.Start(), begin, 2);
        EXPECT_NEAR(c.Start() + c.Duration(), endSecond, 2);
        EXPECT_EQ(c.ZoneName(), defaultsZone) << "the zone of the connection's defaults";
        EXPECT_EQ(c.UserName(), "Anna");
    }
    EXPECT_EQ(connections, 1);
    summariesMatchTheirRecords();
}

INSTANTIATE_TEST_SUITE_P(
    Arrivals, MessageInAnOperation,
    ::testing::Values(OperationRow{"CategoryTick", BoxedOperation::Category, ArrivalInBox::Tick},
                      OperationRow{"CategoryEnd", BoxedOperation::Category, ArrivalInBox::End},
                      OperationRow{"CategoryHousekeeping", BoxedOperation::Category, ArrivalInBox::Housekeeping},
                      OperationRow{"CategoryTerminate", BoxedOperation::Category, ArrivalInBox::Terminate},
                      OperationRow{"CategoryEndRequest", BoxedOperation::Category, ArrivalInBox::EndRequest},
                      OperationRow{"DeleteTick", BoxedOperation::Delete, ArrivalInBox::Tick},
                      OperationRow{"DeleteEnd", BoxedOperation::Delete, ArrivalInBox::End},
                      OperationRow{"DeleteHousekeeping", BoxedOperation::Delete, ArrivalInBox::Housekeeping},
                      OperationRow{"DeleteTerminate", BoxedOperation::Delete, ArrivalInBox::Terminate},
                      OperationRow{"MoveTick", BoxedOperation::Move, ArrivalInBox::Tick},
                      OperationRow{"MoveEnd", BoxedOperation::Move, ArrivalInBox::End},
                      OperationRow{"MoveHousekeeping", BoxedOperation::Move, ArrivalInBox::Housekeeping},
                      OperationRow{"MoveTerminate", BoxedOperation::Move, ArrivalInBox::Terminate},
                      OperationRow{"ChangeTick", BoxedOperation::Change, ArrivalInBox::Tick},
                      OperationRow{"ChangeEnd", BoxedOperation::Change, ArrivalInBox::End},
                      OperationRow{"ChangeHousekeeping", BoxedOperation::Change, ArrivalInBox::Housekeeping},
                      OperationRow{"ChangeTerminate", BoxedOperation::Change, ArrivalInBox::Terminate},
                      OperationRow{"AddTick", BoxedOperation::Add, ArrivalInBox::Tick},
                      OperationRow{"AddEnd", BoxedOperation::Add, ArrivalInBox::End},
                      OperationRow{"AddHousekeeping", BoxedOperation::Add, ArrivalInBox::Housekeeping},
                      OperationRow{"AddTerminate", BoxedOperation::Add, ArrivalInBox::Terminate},
                      OperationRow{"AddEndRequest", BoxedOperation::Add, ArrivalInBox::EndRequest},
                      OperationRow{"DeleteTickInDiskWait", BoxedOperation::Delete, ArrivalInBox::Tick, true},
                      OperationRow{"DeleteEndInDiskWait", BoxedOperation::Delete, ArrivalInBox::End, true},
                      OperationRow{"DeleteHousekeepingInDiskWait", BoxedOperation::Delete, ArrivalInBox::Housekeeping,
                                   true},
                      OperationRow{"DeleteTerminateInDiskWait", BoxedOperation::Delete, ArrivalInBox::Terminate, true},
                      OperationRow{"MoveEndInDiskWait", BoxedOperation::Move, ArrivalInBox::End, true},
                      OperationRow{"MoveHousekeepingInDiskWait", BoxedOperation::Move, ArrivalInBox::Housekeeping, true},
                      OperationRow{"MoveTerminateInDiskWait", BoxedOperation::Move, ArrivalInBox::Terminate, true},
                      OperationRow{"ChangeEndInDiskWait", BoxedOperation::Change, ArrivalInBox::End, true},
                      OperationRow{"ChangeHousekeepingInDiskWait", BoxedOperation::Change, ArrivalInBox::Housekeeping,
                                   true},
                      OperationRow{"ChangeTerminateInDiskWait", BoxedOperation::Change, ArrivalInBox::Terminate, true},
                      OperationRow{"AddEndInDiskWait", BoxedOperation::Add, ArrivalInBox::End, true},
                      OperationRow{"AddHousekeepingInDiskWait", BoxedOperation::Add, ArrivalInBox::Housekeeping, true},
                      OperationRow{"AddTerminateInDiskWait", BoxedOperation::Add, ArrivalInBox::Terminate, true}),
    [](const ::testing::TestParamInfo<OperationRow>& info) { return info.param.name; });

// The connection of an earlier run's crash-recovery file, Bernd's in a zone of its own, is stored,
// and the user is told that it will differ from its true value. A connection that starts while
// that message is open (Anna is the current user, the current zone is not its defaults') is
// metered with its defaults' zone under Anna, ends after the message or is stored by SIGTERM
// under it, and is stored once with its own times beside the restored one.
struct RestoreRow {
    const char* name;
    bool terminatedUnderTheMessage;
};
void PrintTo(const RestoreRow& r, std::ostream* os) { *os << r.name; }

class RestoreMessage : public OperationFiles, public ::testing::WithParamInterface<RestoreRow> {};

TEST_P(RestoreMessage, AConnectionStartedUnderTheRestoresMessageIsStored) {
    const RestoreRow& row = GetParam();
    start();
    storeDefaults(test::kDslName);
    const std::string defaultsZone = shell->Engine().CurrentZoneNameStripped;
    restartWith([](TIniEntries& ini) {
        ini.CT = 0;
        ini.ShowConnDiscDlg = false;
        ini.ExtendedCfg.RequestOnCrashRecovery = true;
    });
    TCalcFileIO& e = shell->Engine();
    ASSERT_TRUE(e.AddUser(2026, "Bernd", "", 0, DefaultRights()));
    ASSERT_EQ(chooseAnotherZone(), defaultsZone);
    CrashState left;
    left.UserName = "Bernd";
    left.StartDate = left.SecondDate = "16032026";
    left.StartSecond = 30000;
    left.CurrentSecond = 30300;
    left.StructureIndex = 0;
    left.ZoneIndex = 1;
    const TTariffZoneRecord* leftZone = e.ZoneRecord(0, 1);
    ASSERT_NE(leftZone, nullptr);
    left.ZoneName = leftZone->Name();
    const std::string restoredZone = THelpToolsClass::StripAmpersand(left.ZoneName);
    ASSERT_NE(restoredZone, defaultsZone);
    left.Medium = "Modem";
    left.Target = "Netz";
    CrashRecoveryFile& crash = shell->Road().Keeper().File();
    crash.Settle();
    fs::create_directories(crash.Path().parent_path());
    // Left by an earlier run, as the start set it aside (the running program holds "Kalmora.crash").
    std::ofstream(crash.Path().parent_path() / "Kalmora.1.crash", std::ios::binary) << BuildCrashImage(left);

    std::int32_t begin = -1, endSecond = -1;
    messages.expect("Die letzte Gebührenberechnung wurde nicht gespeichert", mrYes);
    messages.expect("wird jedoch vom wahren Wert abweichen.");
    messages.whileShown = [&](const test::ScriptedMessages::Shown& shown) {
        if (shown.text.find("abweichen") == std::string::npos) return;
        EXPECT_EQ(shell->Main().State.CurrentUser, "Anna") << "the current user under the message";
        activate(1, test::kDslName, "pppoe", test::kDslDevice);
        EXPECT_TRUE(passUntil([this] { return metering(); }));
        begin = secondOfDay(clk.t);
        pass(3);
        if (row.terminatedUnderTheMessage) {
            endSecond = secondOfDay(clk.t);
            shell->Events().Terminate();
        }
    };
    EXPECT_TRUE(shell->MoreDlgs().RestoreBufferedConnection());
    messages.whileShown = nullptr;
    EXPECT_TRUE(messages.done());
    ASSERT_GE(begin, 0) << "the restore told nothing";
    EXPECT_EQ(shell->Main().State.CurrentUser, "Anna");
    QCoreApplication::processEvents(); // what waited for the restore
    if (row.terminatedUnderTheMessage) {
        end(); // as main() ends after its loop has returned
    } else {
        pass(3);
        EXPECT_TRUE(metering());
        endSecond = secondOfDay(clk.t);
        deactivate(1);
        ASSERT_TRUE(passUntil([this] { return !metering(); })) << "the end was not stored";
    }

    int restored = 0, connections = 0;
    for (const auto& r : records("C032026.dat")) {
        const auto c = Conn(r);
        if (!c.IsLive()) continue;
        EXPECT_EQ(c.Date(), "16032026");
        if (c.Start() == left.StartSecond) {
            ++restored;
            EXPECT_EQ(c.UserName(), "Bernd");
            EXPECT_EQ(c.ZoneName(), restoredZone);
            continue;
        }
        ++connections;
        EXPECT_NEAR(c.Start(), begin, 2);
        EXPECT_NEAR(c.Start() + c.Duration(), endSecond, 2);
        EXPECT_EQ(c.UserName(), "Anna");
        EXPECT_EQ(c.ZoneName(), defaultsZone) << "the zone of the connection's defaults";
    }
    EXPECT_EQ(restored, 1);
    EXPECT_EQ(connections, 1);
    summariesMatchTheirRecords();
}

INSTANTIATE_TEST_SUITE_P(Ends, RestoreMessage,
                         ::testing::Values(RestoreRow{"EndsAfterTheMessage", false},
                                           RestoreRow{"TerminatedUnderTheMessage", true}),
                         [](const ::testing::TestParamInfo<RestoreRow>& info) { return info.param.name; });

} // namespace
} // namespace kalmora
