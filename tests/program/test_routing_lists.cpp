// The built program's least-cost routing lists when NetworkManager is silent at the start: the
// program then works with pppd's peers (none in the test's system), and that phonebook removes
// nothing that NetworkManager's phonebook made. Once NetworkManager answers, its phonebook is
// the program's again, and it alone tells which of its connections are gone.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include <sqlite3.h>

#include "ProgramRun.h"
#include "platform/Paths.h"
#include "platform/RegistryHive.h"
#include "settings/SettingsSections.h"
#include "settings/TIniEntries.h"
#include "settings/TTheRegIniFile.h"
#include "support/Fakes.h"

namespace kalmora::test {
namespace {

// A routing entry as the settings hold it: its number and the phonebook it was made from.
using Listed = std::pair<std::string, std::string>;

struct Silence {
    const char* name;
    // NetworkManager before the start; after the start, when it answers (empty: it stays silent).
    std::function<void(ProgramBuses&)> before, answers;
    std::vector<Listed> left; // the lists at the end
};
void PrintTo(const Silence& s, std::ostream* os) { *os << s.name; }

void late(ProgramBuses& buses, int ms) {
    QMutexLocker lock(&buses.NetworkManager().lock);
    buses.NetworkManager().replyDelayMs = ms; // later than the program waits for an answer
}

// Everything the user had: the connection NetworkManager still holds, one it no longer holds,
// and one of unknown origin (stored before the origin was kept) that no phonebook holds.
const std::vector<Listed> kStored = {{"0191011", "NetworkManager"}, {"0192022", "NetworkManager"}, {"0193033", ""}};
// NetworkManager's phonebook, once it answers: the entry it no longer holds goes.
const std::vector<Listed> kAfterNetworkManager = {{"0191011", "NetworkManager"}, {"0193033", ""}};

class RoutingLists : public ::testing::TestWithParam<Silence> {
protected:
    void SetUp() override {
        ASSERT_TRUE(buses.Ready()) << "dbus-daemon did not start (package dbus)";
        buses.Reset();
        // NetworkManager's dial-up connection with the first number.
        QMutexLocker lock(&buses.NetworkManager().lock);
        NMSettingsMap tagNet;
        tagNet["connection"]["id"] = QStringLiteral("Tag-Net");
        tagNet["connection"]["type"] = QStringLiteral("gsm");
        tagNet["connection"]["uuid"] = QStringLiteral("uuid-Tag-Net");
        tagNet["gsm"]["number"] = QStringLiteral("0191011");
        buses.NetworkManager().settings[7] = tagNet;
    }
    void TearDown() override {
        run.reset();
        late(buses, 0);
        buses.NetworkManagerComesBack();
    }
    // The user's routing lists as the routing dialog stores them, routing on, the dial-up
    // entries read at the start.
    void prepare() {
        ASSERT_TRUE(home.Prepare({}));
        TIniEntries ini;
        ASSERT_TRUE(home.LoadSettings(ini));
        std::vector<TLCREntry> entries;
        for (const auto& [number, from] : kStored)
            entries.push_back({number, true, static_cast<std::int32_t>(entries.size()), from});
        ini.LCR = {{home.Setup.user, entries}};
        ini.DialUp.LCRActivated = true;
        ini.DialUp.ReadDUNCsOnStartUp = true;
        ASSERT_TRUE(home.SaveSettings(ini));
    }
    // The lists in the settings file now. While the program runs they are read from a copy made
    // in one read of the file: the settings readers create the keys they look into, and must not
    // race the program's own writes.
    std::vector<Listed> lists() const {
        home.Enter();
        const std::filesystem::path hive = paths::configDir() / RegistryHive::kFileName;
        const std::filesystem::path copy = home.root / "settings-copy.db";
        std::filesystem::remove(copy);
        sqlite3* db = nullptr;
        const std::string sql = "VACUUM INTO '" + copy.string() + "'";
        const bool copied = sqlite3_open_v2(hive.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
                            sqlite3_busy_timeout(db, 5000) == SQLITE_OK &&
                            sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
        sqlite3_close(db);
        if (!copied) return {{"<no copy>", ""}};
        TIniEntries ini;
        {
            OkMessages messages;
            TTheRegIniFile store(&messages, std::make_shared<RegistryHive>(copy));
            settings::LoadLCRSettings(ini, store, settings::LoadContext{});
        }
        std::filesystem::remove(copy);
        std::vector<Listed> out;
        for (const TLCRUser& u : ini.LCR)
            if (u.Entries)
                for (const TLCREntry& e : *u.Entries) out.emplace_back(e.Name, e.Phonebook);
        return out;
    }
    std::string output() { return run ? run->Output().toStdString() : std::string(); }

    ProgramBuses& buses = ProgramBuses::Shared();
    ProgramHome home;
    std::unique_ptr<ProgramRun> run;
};

TEST_P(RoutingLists, SurviveASilentNetworkManagerAndFollowItsPhonebookOnceItAnswers) {
    const Silence& s = GetParam();
    prepare();
    if (HasFatalFailure()) return;
    s.before(buses);
    run = std::make_unique<ProgramRun>(home, buses);
    ASSERT_TRUE(run->Started());
    ASSERT_TRUE(run->WaitUntilReady()) << output();
    if (s.answers) {
        s.answers(buses);
        // Its phonebook tells the program, which stores the lists at once.
        EXPECT_TRUE(WaitFor([&] { return lists() == kAfterNetworkManager; }, 30s)) << output();
    }
    ASSERT_EQ(run->Request("7FFD 32").value_or("<none>"), "7FFD 33") << output();
    ASSERT_TRUE(run->WaitForExit(10s)) << output();
    EXPECT_EQ(run->ExitCode(), 0) << output();
    EXPECT_EQ(lists(), s.left);
}

INSTANTIATE_TEST_SUITE_P(
    Silences, RoutingLists,
    ::testing::Values(Silence{"HangingTheWholeRun", [](ProgramBuses& b) { late(b, 4000); }, nullptr, kStored},
                      Silence{"AwayTheWholeRun", [](ProgramBuses& b) { ASSERT_TRUE(b.NetworkManagerLeaves()); },
                              nullptr, kStored},
                      Silence{"HangingThenAnswering", [](ProgramBuses& b) { late(b, 4000); },
                              [](ProgramBuses& b) { late(b, 0); }, kAfterNetworkManager},
                      Silence{"AwayThenBack", [](ProgramBuses& b) { ASSERT_TRUE(b.NetworkManagerLeaves()); },
                              [](ProgramBuses& b) { ASSERT_TRUE(b.NetworkManagerComesBack()); }, kAfterNetworkManager}),
    [](const ::testing::TestParamInfo<Silence>& info) { return std::string(info.param.name); });

} // namespace
} // namespace kalmora::test
