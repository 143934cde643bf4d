// The settings while another instance saves its own: the window never waits for the lock of the
// settings file. A save returns at once and reads back at once; it is in the file once the lock
// goes (at the latest when the program ends), or is told as a failed save when the other
// instance keeps the lock past the busy timeout.
#include <gtest/gtest.h>

#include <QTest>

#include "ProgramInProcess.h"
#include "platform/Paths.h"
#include "platform/RegistryHive.h"
#include "settings/SettingsIO.h"
#include "settings/SettingsSections.h"
#include "support/HiveLockHolder.h"

namespace kalmora::test {
namespace {

class SettingsWhileAnotherInstanceSaves : public ProgramInProcess {
protected:
    // The value tax as the window's settings store reads it now.
    std::string taxShown() {
        auto v = shell->SettingsEnv().Registry->Hive().readValue(
            RegRoot::CurrentUser, std::string(settings::kInitializationKey) + "\\TELOPTIONS", "TAX");
        return v ? v->data : "<missing>";
    }
    static std::filesystem::path hiveFile() { return paths::configDir() / RegistryHive::kFileName; }
};

TEST_F(SettingsWhileAnotherInstanceSaves, TheSaveReturnsAtOnceAndIsStoredWhenTheLockGoes) {
    start();
    const double before = shell->Ini().TAX;
    HiveLockHolder other(hiveFile());
    ASSERT_TRUE(other.holds());
    shell->Ini().TAX = before + 2;
    EXPECT_TRUE(shell->SaveSettings());
    EXPECT_TRUE(other.holds()) << "the save returned while the lock was held";
    EXPECT_EQ(std::stod(taxShown()), before + 2);
    EXPECT_TRUE(messages.done());
    other.release();
    start(); // the end of the run stores what waited; the next run reads it
    EXPECT_EQ(shell->Ini().TAX, before + 2);
}

TEST_F(SettingsWhileAnotherInstanceSaves, ASaveKeptOutPastTheBusyTimeoutIsToldAsAFailedSave) {
    RegistryHive::setBusyTimeout(0); // the hive of this run gives up at once instead of after 15 s
    start();
    RegistryHive::setBusyTimeout(-1);
    const double before = shell->Ini().TAX;
    const std::string storedBefore = taxShown();
    HiveLockHolder other(hiveFile());
    ASSERT_TRUE(other.holds());
    shell->Ini().TAX = before + 2;
    EXPECT_TRUE(shell->SaveSettings());
    EXPECT_TRUE(messages.done()) << "nothing told before the writer gave up";
    messages.expect(settings::kSaveBusyMessage);
    EXPECT_TRUE(QTest::qWaitFor([&] { return messages.done(); }, 120000));
    EXPECT_EQ(messages.shown.back().kind, mkFehler);
    EXPECT_EQ(taxShown(), storedBefore);
    other.release();
    restartWith([](TIniEntries&) {}); // a later save stores what the window holds
    EXPECT_EQ(shell->Ini().TAX, before + 2);
}

} // namespace
} // namespace kalmora::test
