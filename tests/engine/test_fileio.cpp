// Conventions of the file layer: text fields, serial texts, the gauge's percentage,
// ".bak" copies, read-only files, the engine object's end.

#include "test_fileio_fixture.h"

#include <sys/stat.h>

#include "engine/CrashFile.h"
#include "platform/DiskQueue.h"
#include "support/ReadOnlyFile.h"

namespace kalmora::test {
namespace {

TEST(FileIOConventions, CutStringKeepsWidthMinusOneCharacters) {
    struct Case {
        std::string text;
        int width;
        std::string cut;
    };
    for (const Case& k : {Case{"abcd", 5, "abcd"}, Case{"abcde", 5, "abcd"}, Case{"", 5, ""}, Case{"abc", 1, ""},
                          Case{"äöüß", 3, "äö"}, Case{"Übernet", 8, "Übernet"}})
        EXPECT_EQ(TFileIO::CutString(k.text, k.width), k.cut) << k.text << " " << k.width;
}

TEST(FileIOConventions, SerialTextHasTenDigits) {
    EXPECT_EQ(TFileIO::SerialText(42), "0000000042");
    EXPECT_EQ(TFileIO::SerialText(0), "0000000000");
    EXPECT_EQ(TFileIO::SerialText(2147483647), "2147483647");
    EXPECT_LT(TFileIO::SerialText(9), TFileIO::SerialText(10)) << "keys sort like the numbers";
}

TEST(FileIOConventions, PercentOfTheGauge) {
    struct Case {
        double value, low, high;
        int percent;
    };
    for (Case k : {Case{5, 5, 5, 100}, Case{0, 10, 20, -100}, Case{15, 10, 20, 50}, Case{1, 0, 8, 12},
                   Case{3, 0, 8, 38}, Case{1, 0, 200, 0}, Case{3, 0, 200, 2}, Case{30, 10, 20, 200},
                   Case{1e300, 0, 1e-300, 2147483647}})
        EXPECT_EQ(TFileIO::Percent(k.value, k.low, k.high), k.percent) << k.value << " " << k.low << " " << k.high;
}

TEST_F(FileIOTest, BackupFilesCopiesOnlyWhenCreateBakIsOn) {
    writeAll("C032005.dat", "records");
    writeAll("USR2005.dat", "years");
    io->BackupFiles(file("C032005.dat").string(), file("USR2005.dat").string());
    EXPECT_FALSE(std::filesystem::exists(file("C032005.bak")));
    ini.CREATEBAK = true;
    writeAll("C032005.bak", "older copy");
    io->BackupFiles(file("C032005.dat").string(), "");
    EXPECT_EQ(readAll("C032005.bak"), "records");
    EXPECT_TRUE(std::filesystem::exists(file("C032005.dat")));
    EXPECT_FALSE(std::filesystem::exists(file("USR2005.bak")));
}

TEST_F(FileIOTest, ClearReadOnlyMakesTheFileWritable) {
    writeAll("USR2005.dat", "x");
    ::chmod(file("USR2005.dat").c_str(), 0444);
    EXPECT_EQ(io->ClearReadOnly(file("USR2005.dat").string()), file("USR2005.dat").string());
    struct stat st{};
    ASSERT_EQ(::stat(file("USR2005.dat").c_str(), &st), 0);
    EXPECT_NE(st.st_mode & S_IWUSR, 0u);
    EXPECT_EQ(io->ClearReadOnly(file("missing.dat").string()), file("missing.dat").string());
}

TEST_F(FileIOTest, DataFilesAreFoundWithoutRegardToCase) {
    writeAll("km-user.DAT", "");
    EXPECT_EQ(io->DataFilePath((data / "KM-User.dat").string()), (data / "km-user.DAT").string());
    EXPECT_EQ(io->DataFilePath((data / "USR2005.dat").string()), (data / "USR2005.dat").string());
}

TEST_F(FileIOTest, TheEngineEndDeletesTheCrashFileUnlessItIsHeld) {
    CrashRecoveryFile crash(data / "Kalmora.crash");
    CrashFileKeeper keeper(crash);
    auto writeCrash = [&] { writeAll("Kalmora.crash", std::string(1120, '\1')); };

    io->CrashKeeper = &keeper;
    EXPECT_TRUE(io->DeleteCrashFile()); // no file was there
    writeCrash();
    EXPECT_FALSE(io->DeleteCrashFile()); // it existed and is gone
    EXPECT_FALSE(crash.CrashFileExists());

    writeCrash();
    keeper.Hold(); // a connection that could not be stored yet
    EXPECT_FALSE(io->DeleteCrashFile());
    EXPECT_TRUE(crash.CrashFileExists());
    io.reset();
    EXPECT_TRUE(crash.CrashFileExists());

    keeper.Release();
    writeCrash();
    io = std::make_unique<TestFileIO>(ini, services);
    io->CrashKeeper = &keeper;
    io.reset();
    EXPECT_FALSE(crash.CrashFileExists());

    // Without a keeper nothing on disk changes.
    writeCrash();
    io = std::make_unique<TestFileIO>(ini, services);
    io.reset();
    EXPECT_TRUE(crash.CrashFileExists());
}

// The own files the disk's thread is to remove (held connections' states once they are stored):
// one that cannot go is told once, with its cause in words, however often it is tried and the
// failures asked for; one that goes, or was gone already, tells nothing. The failure holds up no
// removal of a file that protects a change.
TEST_F(FileIOTest, AnOwnFileThatCannotBeRemovedIsToldOnceWithItsCause) {
    CrashRecoveryFile crash(data / "Kalmora.crash", std::make_shared<DiskQueue>());
    CrashFileKeeper keeper(crash);
    io->CrashKeeper = &keeper;
    const struct Unbound {
        TFileIO& io;
        ~Unbound() { io.CrashKeeper = nullptr; } // the keeper goes before the file layer
    } unbound{*io};
    const std::filesystem::path goes = data / "Kalmora.held.7.1.crash", gone = data / "Kalmora.held.7.2.crash",
                                stuck = data / "Kalmora.held.7.3.crash", journal = data / "Kalmora.bookings";
    writeAll(goes.filename().string(), "state");
    writeAll(stuck.filename().string(), "state");
    ReadOnlyFile kept(stuck);
    if (!kept.immutable()) GTEST_SKIP() << "no immutable flag here: every file can be removed";
    messages.expect("Die Datei " + stuck.string() + " konnte nicht gelöscht werden: keine Berechtigung, sie zu löschen.");
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        for (const auto& file : {goes, gone, stuck}) crash.Disk().RemoveOwnLater(file);
        writeAll(journal.filename().string(), "journal");
        crash.Disk().Writing(journal, [] { return true; });
        crash.Disk().RemoveLater(journal);
        ASSERT_TRUE(crash.Settle());
        io->TellDiskFailure();
        io->TellDiskFailure();
        EXPECT_FALSE(std::filesystem::exists(goes));
        EXPECT_TRUE(std::filesystem::exists(stuck));
        EXPECT_FALSE(std::filesystem::exists(journal)) << "a failed removal held up the journal's";
    }
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].caption, "Fehler beim Speichern");
}

// Each waiting work item runs on its own: one that throws is handed to the handler and the next
// runs, whether a walk's end (a destructor) or the event loop runs them.
TEST_F(FileIOTest, WaitingWorkThatThrowsIsHandedOnAndTheNextRuns) {
    std::vector<std::string> ran;
    std::vector<std::string> failed;
    io->OnWaitingWorkFailed = [&](std::exception_ptr error) {
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            failed.push_back(e.what());
        } catch (...) {
            failed.push_back("?");
        }
    };
    std::vector<std::function<void()>> loop;
    io->Later = [&](std::function<void()> f) { loop.push_back(std::move(f)); };
    {
        TFileIO::Walk command(*io);
        io->WhenNoWalk([] { throw std::runtime_error("a"); });
        io->WhenNoWalk([&] { ran.push_back("b"); });
    }
    EXPECT_EQ(failed, std::vector<std::string>{"a"});
    EXPECT_EQ(ran, std::vector<std::string>{"b"});
    {
        TFileIO::Walk box(*io, TFileIO::Walk::Drain::AfterReturn);
        io->WhenNoWalk([] { throw 3; });
        io->WhenNoWalk([&] { ran.push_back("d"); });
    }
    ASSERT_EQ(loop.size(), 1u);
    loop[0]();
    EXPECT_EQ(failed, (std::vector<std::string>{"a", "?"}));
    EXPECT_EQ(ran, (std::vector<std::string>{"b", "d"}));
}

TEST_F(FileIOTest, CategoriesAreKeptInTheDataFolder) {
    TCategory cat{};
    ASSERT_TRUE(io->SetCategory(cat, "Beruf", "Anrufe der Firma"));
    EXPECT_EQ(cat.id, 1);
    ASSERT_TRUE(io->SaveCategories());
    io->DeleteCategory(1);
    EXPECT_EQ(io->GetCategoryCount(), 0);
    io->LoadCategories();
    ASSERT_EQ(io->GetCategoryCount(), 1);
    EXPECT_EQ(io->GetCategoryName(1), "Beruf");
    EXPECT_EQ(io->GetCategoryName(0), "");
    EXPECT_TRUE(io->IsUnknownCategory(0));
    EXPECT_FALSE(io->IsUnknownCategory(1));
}

} // namespace
} // namespace kalmora::test
