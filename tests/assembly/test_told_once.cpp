// The program as main() assembles it, in this process: a failure to write is told once, by the
// one that met it, with its cause in words: what happened to which file and what the user can do.
// An entry added by hand on a full disk says once that it was not added; a "Provider.dat" the
// program refuses to write through (a link planted at its name or leading nowhere, a folder,
// another user's file) names what stands there at a connection's end and at an entry by hand,
// never as a bare system error number; a replacement the disk's thread could not finish and
// nobody waited for is told once per file and cause, however often it fails again.
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>

#include <sys/stat.h>
#include <unistd.h>

#include <future>
#include <ostream>

#include "ProgramInProcess.h"
#include "dialogs/EntryDialogs.h"
#include "engine/CrashFile.h"
#include "engine/CrashFilesAside.h"
#include "engine/TProviderClass.h"
#include "platform/Paths.h"
#include "shell/road/ConnectionRoad.h"
#include "support/FileSizeLimit.h"
#include "support/ProviderTariffs.h"
#include "support/ReadOnlyFile.h"

namespace kalmora::test {
namespace {

// What stands at the name "Provider.dat" of the data folder; false when it cannot be made here
// (another user's file needs the superuser).
using Planting = bool (*)(const fs::path& at, const fs::path& elsewhere);

bool DanglingLink(const fs::path& at, const fs::path& elsewhere) {
    fs::create_symlink(elsewhere.parent_path() / "nirgends.dat", at);
    return true;
}
bool Folder(const fs::path& at, const fs::path&) { return fs::create_directory(at); }
bool AnotherUsersFile(const fs::path& at, const fs::path&) {
    std::ofstream(at) << "fremd";
    return ::chown(at.c_str(), 65534, 65534) == 0;
}
bool AnotherUsersLink(const fs::path& at, const fs::path& elsewhere) {
    fs::create_symlink(elsewhere, at);
    return ::lchown(at.c_str(), 65534, 65534) == 0;
}

enum class Act { ConnectionEnds, EntryByHand };

struct ToldRow {
    const char* name;
    Act act;
    Planting planted;           // at "Provider.dat"; null: nothing planted
    bool fullDisk;              // no file grows while the act is done
    std::vector<std::string> told; // each message the user gets, in order (a part of its text)
    bool stored;                // the connection or entry is in the period file afterwards
};
void PrintTo(const ToldRow& r, std::ostream* os) { *os << r.name; }

class ToldOnce : public ProgramInProcess {
protected:
    // Anna's home: the DSL connection known, a provider charged by the minute in use, no summary.
    void prepareHome() {
        std::ofstream(programDir / "Provider.ini") << kMinuteProviderTariffs;
        start();
        storeDefaults(kDslName);
        restartWith([](TIniEntries& ini) {
            ini.CT = 0;
            ini.ShowConnDiscDlg = false;
            ini.ExtendedCfg.CrashRecoveryEnabled = true;
            ini.ExtendedCfg.CrashRecoveryInterval = 10;
            ini.ExtendedCfg.RequestOnCrashRecovery = false;
            ini.ExtendedCfg.WarnOnExitWhileCalculating = false;
        });
        shell->Engine().Providers->AddUserProvider("Anna", "Minutennetz");
        ASSERT_TRUE(shell->Main().Actions().trigger("Providerverwenden1"));
    }
    fs::path providerFile() const { return dirs.data / "Kalmora" / "Provider.dat"; }
    int connection = 10;
    // A connection of 25 s, metered with the provider, ends.
    void connectionEnds() {
        activate(++connection, kDslName, "pppoe", kDslDevice);
        ASSERT_TRUE(passUntil([this] { return metering(); }));
        pass(25);
        deactivate(connection);
        ASSERT_TRUE(passUntil([this] { return !metering(); }));
    }
    // An entry of ten minutes with the provider, added by hand.
    void entryByHand() {
        answer("EntryEditDlg", [](QDialog& d) {
            auto& form = static_cast<TEntryEditDlg&>(d);
            form.EntryDate->setText(QStringLiteral("16.03.2026"));
            form.EntryTimeFrom->setText(QStringLiteral("08:00:00"));
            form.EntryTimeTo->setText(QStringLiteral("08:10:00"));
            form.EntryConnectTime->setText(QStringLiteral("00:10:00"));
            form.ProviderCheckBox->setChecked(true);
            form.SaveBtn->click();
        });
        ASSERT_TRUE(shell->Main().Actions().trigger("VerbindungseintragHinzufgen1"));
        EXPECT_TRUE(ModalAnswers::empty()) << "the form was not shown";
    }
};

class ToldOnceRows : public ToldOnce, public ::testing::WithParamInterface<ToldRow> {};

// The fault is made, the act done, and the housekeeping tries the open store again three times
// over 35 s: the user gets the row's messages and no other, none with a bare system error.
TEST_P(ToldOnceRows, EachFailureIsToldOnceWithItsCauseInWords) {
    const ToldRow& row = GetParam();
    prepareHome();
    ASSERT_TRUE(messages.done());
    const std::size_t before = stored().size();
    const fs::path elsewhere = dirs.root / "anderswo.dat";
    std::ofstream(elsewhere) << "anderswo";
    if (row.planted) {
        fs::remove(providerFile());
        if (!row.planted(providerFile(), elsewhere)) GTEST_SKIP() << "another user's file needs the superuser";
    }
    for (const std::string& text : row.told) messages.expect(text);
    {
        std::optional<FileSizeLimit> full;
        if (row.fullDisk) full.emplace(0);
        if (row.act == Act::ConnectionEnds)
            connectionEnds();
        else
            entryByHand();
        pass(35);
    }
    EXPECT_TRUE(messages.done()) << "told less than expected";
    for (const auto& m : messages.shown) {
        EXPECT_EQ(m.text.find("Systemfehler"), std::string::npos) << m.text;
        EXPECT_EQ(m.text.find("trat ein Fehler auf!"), std::string::npos) << "without its cause: " << m.text;
    }
    EXPECT_EQ(stored().size(), before + (row.stored ? 1 : 0));
    if (row.planted) {
        EXPECT_EQ(paths::readFile(elsewhere).value_or(""), "anderswo") << "written through the link";
    }
}

// How a refused "Provider.dat" is named in a message.
std::string Refused(const char* why) {
    return std::string("Provider.dat“ wird nicht verwendet, denn ") + why;
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ToldOnceRows,
    ::testing::Values(
        ToldRow{"EntryByHandOnAFullDisk",
                Act::EntryByHand,
                nullptr,
                true,
                {"Der Verbindungseintrag konnte nicht gespeichert werden: die Datei würde größer, als der Datenträger "
                 "erlaubt. Der Eintrag wurde nicht hinzugefügt"},
                false},
        ToldRow{"DanglingLinkAtTheProviderFileAtAConnectionsEnd",
                Act::ConnectionEnds,
                DanglingLink,
                false,
                {Refused("sie verweist auf")},
                true},
        ToldRow{"FolderAtTheProviderFileAtAConnectionsEnd",
                Act::ConnectionEnds,
                Folder,
                false,
                {Refused("an ihrer Stelle steht ein Ordner")},
                true},
        ToldRow{"AnotherUsersProviderFileAtAConnectionsEnd",
                Act::ConnectionEnds,
                AnotherUsersFile,
                false,
                {Refused("sie gehört dem Benutzer")},
                true},
        ToldRow{"AnotherUsersLinkAtTheProviderFileAtAConnectionsEnd",
                Act::ConnectionEnds,
                AnotherUsersLink,
                false,
                {Refused("sie ist eine Verknüpfung des Benutzers")},
                true},
        ToldRow{"DanglingLinkAtTheProviderFileAtAnEntryByHand",
                Act::EntryByHand,
                DanglingLink,
                false,
                {Refused("sie verweist auf")},
                true},
        ToldRow{"FolderAtTheProviderFileAtAnEntryByHand",
                Act::EntryByHand,
                Folder,
                false,
                {Refused("an ihrer Stelle steht ein Ordner")},
                true},
        ToldRow{"AnotherUsersProviderFileAtAnEntryByHand",
                Act::EntryByHand,
                AnotherUsersFile,
                false,
                {Refused("sie gehört dem Benutzer")},
                true}),
    [](const ::testing::TestParamInfo<ToldRow>& info) { return std::string(info.param.name); });

// Two connections end while the disk's thread cannot put "Provider.dat" in place (its staged
// replacement is taken away before the disk comes to it): nobody waited for that write, so the
// housekeeping tells it, as the store's that is open again, with what happened, once for its
// cause, not again when it fails the same way.
TEST_F(ToldOnce, AFailureNobodyWaitedForIsToldOncePerFileAndCause) {
    prepareHome();
    ASSERT_TRUE(messages.done());
    TCalcFileIO& e = shell->Engine();
    DataDisk& disk = shell->Road().Keeper().File().Disk();
    const auto wait = e.AwaitDisk;
    ASSERT_TRUE(wait);
    messages.expect("ist gespeichert, ihre Summen und Buchungen konnten aber noch nicht vollständig geschrieben "
                    "werden: die neue Fassung von „Provider.dat“ war verschwunden");
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        // The disk stands still once the store's journal is in place: what the store hands it
        // after (the bookings' files) waits behind.
        std::promise<void> go;
        std::shared_future<void> released = go.get_future().share();
        bool standing = false;
        e.AwaitDisk = [&](DiskMarkRef mark, DiskState wanted) {
            wait(std::move(mark), wanted);
            if (!std::exchange(standing, true)) disk.Post([released] { released.wait(); });
        };
        connectionEnds();
        e.AwaitDisk = wait;
        if (!standing) go.set_value();
        ASSERT_TRUE(standing) << "the store waited for nothing";
        bool taken = false;
        for (const auto& f : fs::directory_iterator(dirs.data / "Kalmora"))
            if (paths::isInterruptedWrite(f.path().filename().string()) &&
                f.path().filename().string().starts_with(".Provider.dat."))
                taken = fs::remove(f.path()) || taken;
        go.set_value();
        ASSERT_TRUE(shell->Road().Keeper().File().Settle());
        EXPECT_TRUE(taken) << "no replacement of Provider.dat was staged";
        pass(25); // the housekeeping's ticks
    }
    EXPECT_TRUE(messages.done()) << "not told";
    EXPECT_EQ(stored().size(), 2u);
}

// A connection that a killed run held behind another is set aside at the next start for its offer;
// one that cannot be moved (a file made immutable) stays where it is for a later start. The start
// says so once, naming the file and the cause; a later look at the leftovers says nothing more.
// A link that comes up while the message is open, the program's timers running under it, is
// metered once the message is answered and stored once. (The monitors start after the leftovers
// are taken up, so the link is known from then on.)
TEST_F(ToldOnce, AHeldConnectionThatCannotBeSetAsideIsToldOnceAndKept) {
    prepareHome();
    CrashRecoveryFile& crash = shell->Road().Keeper().File();
    crash.Settle();
    const fs::path held = HeldCrashFile(crash.Home(), 7, 0);
    fs::create_directories(held.parent_path());
    std::ofstream(held, std::ios::binary) << "gehaltene Verbindung";
    ReadOnlyFile stuck(held);
    if (!stuck.immutable()) GTEST_SKIP() << "a file that cannot be moved needs the superuser";

    messages.shown.clear();
    messages.expect("kann nicht beiseitegelegt werden");
    std::int32_t answered = -1;
    messages.whileShown = [&](const test::ScriptedMessages::Shown& shown) {
        if (shown.text.find("beiseitegelegt") == std::string::npos) return;
        activate(++connection, kDslName, "pppoe", kDslDevice);
        pass(5);
        answered = secondOfDay(clk.t);
    };
    start();
    messages.whileShown = nullptr;
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_NE(messages.shown[0].text.find(held.string()), std::string::npos) << "the file named";
    EXPECT_NE(messages.shown[0].text.find("keine Berechtigung"), std::string::npos) << "the cause in words";
    EXPECT_EQ(messages.shown[0].text.find("Systemfehler"), std::string::npos);
    ASSERT_GE(answered, 0);

    ASSERT_TRUE(passUntil([this] { return metering(); })) << "the link under the message was never metered";
    pass(5);
    const std::int32_t down = secondOfDay(clk.t);
    deactivate(connection);
    ASSERT_TRUE(passUntil([this] { return !metering(); }));
    int live = 0;
    for (const TConnectionRecord& r : stored()) {
        const ConstConnView c = Conn(r);
        if (!c.IsLive()) continue;
        ++live;
        EXPECT_LE(c.Start(), answered + 2) << "metered from the message's answer on";
        EXPECT_GE(c.End(), down - 1) << "metered up to its end";
    }
    EXPECT_EQ(live, 1) << "the link under the message stored once";

    shell->MoreDlgs().RestoreBufferedConnection();
    EXPECT_EQ(messages.shown.size(), 1u) << "told once";
    EXPECT_EQ(*paths::readFile(held), "gehaltene Verbindung") << "kept for the next start";
}

} // namespace
} // namespace kalmora::test
