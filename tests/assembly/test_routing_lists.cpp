// The least-cost routing lists while NetworkManager is silent: the program as main() builds it
// falls back to pppd's peers (none here), whose phonebook reads complete but holds none of
// NetworkManager's connections. The start-up's clean-up, the routing dialog and the first
// switch-off of routing remove nothing that NetworkManager's phonebook made; the settings file
// keeps the lists.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "ProgramInProcess.h"
#include "engine/TLCRClass.h"
#include "settings/TIniEntries.h"
#include "support/StoredSettings.h"

namespace kalmora::test {
namespace {

using Listed = std::pair<std::string, std::string>; // number, phonebook it was made from

// One connection NetworkManager holds, one it no longer holds, and one of unknown origin.
const std::vector<Listed> kStored = {{"0191011", "NetworkManager"}, {"0192022", "NetworkManager"}, {"0193033", ""}};

class RoutingListsWithoutNetworkManager;

struct Road {
    const char* name;
    bool readEntriesAtStart; // the start-up reads the dial-up entries and cleans the lists
    // What the user does after the start; empty: nothing.
    void (RoutingListsWithoutNetworkManager::*act)();
};
void PrintTo(const Road& r, std::ostream* os) { *os << r.name; }

class RoutingListsWithoutNetworkManager : public ProgramInProcess, public ::testing::WithParamInterface<Road> {
public:
    // "Least Cost Routing...", closed at once.
    void openRoutingDialog() {
        ModalAnswers::push([](QDialog& d) {
            EXPECT_EQ(d.objectName(), "LCRDlg");
            d.reject();
            return d.result();
        });
        ASSERT_TRUE(shell->Main().Actions().trigger("LeastCostRouting1"));
        EXPECT_TRUE(ModalAnswers::empty());
    }
    // A manual recording switches routing off for its length: the first switch-off.
    void recordManually() {
        ASSERT_TRUE(shell->Main().Actions().trigger("RealTimeBtn"));
        EXPECT_FALSE(shell->LeastCostRouting().Running);
        EXPECT_TRUE(shell->LeastCostRouting().Cleaned);
        ASSERT_TRUE(shell->Main().Actions().trigger("RealTimeBtn"));
    }

protected:
    ~RoutingListsWithoutNetworkManager() override {
        end();
        nm().service.comeBack(); // the next test finds NetworkManager on the bus
    }
    static std::vector<Listed> listsOf(const TIniEntries& ini) {
        std::vector<Listed> out;
        for (const TLCRUser& u : ini.LCR)
            if (u.Entries)
                for (const TLCREntry& e : *u.Entries) out.emplace_back(e.Name, e.Phonebook);
        return out;
    }
};

TEST_P(RoutingListsWithoutNetworkManager, KeepNetworkManagersEntries) {
    const Road& road = GetParam();
    start();
    storeDefaults(kManualRecordingName);
    ASSERT_TRUE(nm().service.leave());
    restartWith([&](TIniEntries& ini) {
        std::vector<TLCREntry> entries;
        for (const auto& [number, from] : kStored)
            entries.push_back({number, true, static_cast<std::int32_t>(entries.size()), from});
        ini.LCR = {{"Anna", entries}};
        ini.DialUp.LCRActivated = true;
        ini.DialUp.ReadDUNCsOnStartUp = road.readEntriesAtStart;
        ini.ShowConnDiscDlg = false;
    });
    ASSERT_TRUE(shell->LeastCostRouting().Running);
    if (road.act) (this->*road.act)();
    if (HasFatalFailure()) return;
    EXPECT_EQ(listsOf(shell->Ini()), kStored);
    end();
    TIniEntries saved;
    LoadStoredSettings(saved, programDir.string());
    EXPECT_EQ(listsOf(saved), kStored);
}

INSTANTIATE_TEST_SUITE_P(Roads, RoutingListsWithoutNetworkManager,
                         ::testing::Values(Road{"StartUp", true, nullptr},
                                           Road{"RoutingDialog", false, &RoutingListsWithoutNetworkManager::openRoutingDialog},
                                           Road{"FirstSwitchOff", false, &RoutingListsWithoutNetworkManager::recordManually}),
                         [](const ::testing::TestParamInfo<Road>& info) { return std::string(info.param.name); });

} // namespace
} // namespace kalmora::test
