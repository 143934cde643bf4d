// The pppd fall-back against a fake /sys/class/net, /run, /proc and /etc/ppp/peers.

#include <gtest/gtest.h>

#include "FakeDialUp.h"

#include "monitoring/RASMessages.h"
#include "monitoring/TPppdDialUp.h"
#include "monitoring/TRAS.h"
#include "monitoring/TRASBase.h"
#include "settings/Services.h"
#include "support/FakeTimerSteps.h"
#include "support/Fakes.h"
#include "support/TempDirs.h"

#include <filesystem>
#include <fstream>
#include <functional>

namespace kalmora {
namespace {

namespace fs = std::filesystem;

struct PppdTree : ::testing::Test {
    test::TempDirs dirs;
    PppdRoots roots;
    test::RecordingLauncher launcher;

    void put(const fs::path& p, const std::string& text) {
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << text;
    }
    void link(const std::string& iface, int index, const std::string& flags, const std::string& pidFile,
              const std::string& pidText, int pid, const std::string& cmdline) {
        const fs::path net = fs::path(roots.net) / iface;
        put(net / "type", "512\n");
        put(net / "ifindex", std::to_string(index) + "\n");
        put(net / "flags", flags + "\n");
        put(fs::path(roots.run) / pidFile, pidText);
        put(fs::path(roots.proc) / std::to_string(pid) / "cmdline", cmdline);
    }
    void SetUp() override {
        roots.net = (dirs.root / "net").string();
        roots.run = (dirs.root / "run").string();
        roots.proc = (dirs.root / "proc").string();
        roots.peers = (dirs.root / "peers").string();
        using namespace std::string_literals;
        // A modem link that is up, called by its peer.
        link("ppp0", 7, "0x10d1", "ppp0.pid", "1234\n", 1234, "/usr/sbin/pppd\0call\0provider\0"s);
        // A PPTP tunnel with a link name: a VPN, never listed.
        link("ppp1", 8, "0x1091", "ppp-vpn.pid", "2222\nppp1\n", 2222,
             "pppd\0plugin\0/usr/lib/pppd/2.4.9/pptp.so\0linkname\0vpn\0"s);
        // ISDN through the CAPI plugin.
        link("ppp2", 9, "0x10d1", "ppp2.pid", "3333\n", 3333, "pppd\0call\0isdn\0"s);
        // PPPoE that is not running yet.
        link("ppp3", 10, "0x1090", "ppp3.pid", "4444\n", 4444, "pppd\0call\0dsl-provider\0"s);
        // An L2TP link started by a client with an options file.
        link("ppp4", 11, "0x1091", "ppp4.pid", "5555\n", 5555, "pppd\0file\0/etc/ppp/options.l2tpd.client\0"s);
        put(fs::path(roots.net) / "eth0" / "type", "1\n");

        const std::string chat = (dirs.root / "chat-provider").string();
        put(chat, "ABORT BUSY\n'' ATZ\nOK ATDT0191011\nCONNECT ''\n");
        put(fs::path(roots.peers) / "provider",
            "# provider\n/dev/ttyUSB0\n115200\nuser \"kunde@isp\"\nconnect \"/usr/sbin/chat -v -f " + chat + "\"\n");
        put(fs::path(roots.peers) / "isdn", "plugin capiplugin.so\nnumber 0192076\nuser isdn\n");
        put(fs::path(roots.peers) / "dsl-provider", "plugin rp-pppoe.so eth0\nuser \"dsl@isp\"\n");
        put(dirs.root / "chat-T", "OK ATD\\T\nCONNECT\n");
        put(fs::path(roots.peers) / "telefon",
            "connect '/usr/sbin/chat -T 0800 12 -f " + (dirs.root / "chat-T").string() + "'\n");
        put(fs::path(roots.peers) / "firma-vpn", "pty \"pptp vpn.example --nolaunchpppd\"\n");
        put(fs::path(roots.peers) / "provider~", "alt\n");
    }
};

TEST_F(PppdTree, ListsDialUpLinksAndLeavesVpnsOut) {
    TPppdDialUp pppd(roots, &launcher);
    ASSERT_TRUE(pppd.Usable());
    std::vector<RASConnEntry> links;
    ASSERT_TRUE(pppd.EnumConnections(links));
    ASSERT_EQ(links.size(), 3u);
    EXPECT_EQ(links[0].Handle, 7u);
    EXPECT_EQ(links[0].Entry, "provider");
    EXPECT_EQ(links[0].DeviceType, "MODEM");
    EXPECT_EQ(links[0].DeviceName, "ttyUSB0");
    EXPECT_EQ(links[1].Entry, "isdn");
    EXPECT_EQ(links[1].DeviceType, "ISDN");
    EXPECT_EQ(links[2].Entry, "dsl-provider");
    EXPECT_EQ(links[2].DeviceType, "PPPOE");
    EXPECT_EQ(links[2].DeviceName, "ppp3");
}

TEST_F(PppdTree, StatusOfLinks) {
    TPppdDialUp pppd(roots, &launcher);
    RASConnStatus st;
    ASSERT_TRUE(pppd.GetConnectStatus(7, st));
    EXPECT_EQ(st.State, kRasConnected);
    ASSERT_TRUE(pppd.GetConnectStatus(10, st));
    EXPECT_EQ(st.State, kRasAuthenticate);
    // The VPN is no link of the watch, and a link that is gone has ended.
    for (std::uint32_t handle : {8u, 42u}) {
        ASSERT_TRUE(pppd.GetConnectStatus(handle, st)) << handle;
        EXPECT_EQ(st.State, kRasDisconnected) << handle;
    }
}

// "poff" only asks pppd to end: the hang-up returns at once, the link's end is looked for
// without waiting, and the hang-up ends with its outcome: the link went, or it is still there
// when pppd's own end would be through. A second hang-up while one is under way asks pppd
// nothing more and ends with the same outcome.
TEST_F(PppdTree, HangUpReturnsAtOnceAndEndsWithItsOutcome) {
    const struct {
        int endsAfterMs; // until pppd has ended the link; -1: it stays
        bool ended;
    } cases[] = {{0, true}, {1000, true}, {7500, true}, {-1, false}};
    for (const auto& c : cases) {
        SetUp();
        test::FakeTimerSteps steps;
        TPppdDialUp pppd(roots, &launcher);
        TRAS ras(&pppd, nullptr, nullptr);
        const fs::path link = fs::path(roots.net) / "ppp0";
        launcher.started.clear();
        if (c.endsAfterMs == 0) launcher.onStart = [link] { fs::remove_all(link); };
        std::vector<bool> outcomes;
        auto outcome = [&](bool ended) { outcomes.push_back(ended); };

        ASSERT_TRUE(ras.HangUpConnection(7, outcome)) << c.endsAfterMs;
        EXPECT_EQ(launcher.started, (std::vector<std::string>{"poff provider"})) << c.endsAfterMs;
        EXPECT_TRUE(ras.HangUpPending(7)) << c.endsAfterMs;
        EXPECT_TRUE(outcomes.empty()) << "told before it was known";
        if (c.endsAfterMs > 0) {
            steps.advance(static_cast<std::uint64_t>(c.endsAfterMs) - 1);
            EXPECT_TRUE(ras.HangUpConnection(7, outcome)) << "a hang-up under way counts as asked";
            fs::remove_all(link);
        }
        steps.advance(static_cast<std::uint64_t>(ras.HangUpTimeoutMs));
        EXPECT_EQ(outcomes, std::vector<bool>(c.endsAfterMs > 0 ? 2 : 1, c.ended)) << c.endsAfterMs;
        EXPECT_FALSE(ras.HangUpPending(7)) << c.endsAfterMs;
        EXPECT_EQ(steps.activeCount(), 0u) << "nothing is looked at once the hang-up is through";
        EXPECT_EQ(launcher.started.size(), 1u) << c.endsAfterMs;
        launcher.onStart = nullptr;
    }
}

// Every hang-up asked for ends with its outcome: a link that would not go is asked again (pppd
// once more) and fails again; hang-ups of two links each keep their own time.
TEST_F(PppdTree, EachHangUpEndsWithItsOwnOutcome) {
    test::FakeTimerSteps steps;
    TPppdDialUp pppd(roots, &launcher);
    TRAS ras(&pppd, nullptr, nullptr);
    std::vector<std::string> outcomes;
    auto of = [&](const char* link) {
        return [&outcomes, link](bool ended) { outcomes.push_back(std::string(link) + (ended ? " ended" : " stays")); };
    };
    ASSERT_TRUE(ras.HangUpConnection(7, of("ppp0")));
    steps.advance(static_cast<std::uint64_t>(ras.HangUpTimeoutMs));
    ASSERT_TRUE(ras.HangUpConnection(7, of("ppp0")));
    steps.advance(static_cast<std::uint64_t>(ras.HangUpTimeoutMs));
    EXPECT_EQ(launcher.started, (std::vector<std::string>{"poff provider", "poff provider"}));
    EXPECT_EQ(outcomes, (std::vector<std::string>{"ppp0 stays", "ppp0 stays"}));

    // The second link's hang-up comes while the first one's is under way.
    outcomes.clear();
    const auto half = static_cast<std::uint64_t>(ras.HangUpTimeoutMs / 2);
    ASSERT_TRUE(ras.HangUpConnection(7, of("ppp0")));
    steps.advance(half);
    ASSERT_TRUE(ras.HangUpConnection(9, of("ppp2")));
    EXPECT_EQ(launcher.started.back(), "poff isdn");
    steps.advance(half);
    EXPECT_EQ(outcomes, (std::vector<std::string>{"ppp0 stays"})) << "the first link's time was lost";
    fs::remove_all(fs::path(roots.net) / "ppp2");
    steps.advance(ras.kHangUpStepMs);
    EXPECT_EQ(outcomes, (std::vector<std::string>{"ppp0 stays", "ppp2 ended"}));
    EXPECT_EQ(steps.activeCount(), 0u);
}

TEST_F(PppdTree, HangUpAndDialThroughPoffAndPonByPeer) {
    TPppdDialUp pppd(roots, &launcher);
    const fs::path link = fs::path(roots.net) / "ppp0";
    launcher.onStart = [link] { fs::remove_all(link); }; // pppd ends at once
    EXPECT_TRUE(pppd.HangUp(7));
    launcher.onStart = nullptr;
    EXPECT_FALSE(pppd.HangUp(8));
    EXPECT_FALSE(pppd.HangUp(11));
    EXPECT_TRUE(pppd.Dial("isdn"));
    EXPECT_FALSE(pppd.Dial("../provider"));
    EXPECT_FALSE(pppd.Dial("gibtsnicht"));
    EXPECT_EQ(launcher.started, (std::vector<std::string>{"poff provider", "pon isdn"}));
}

TEST_F(PppdTree, PeersAreReadOnlyEntriesWithTheirNumbers) {
    TPppdDialUp pppd(roots, &launcher);
    std::vector<std::string> names;
    ASSERT_TRUE(pppd.EnumEntries(names));
    EXPECT_EQ(names, (std::vector<std::string>{"dsl-provider", "isdn", "provider", "telefon"}));
    const struct {
        const char* peer;
        const char* number;
    } cases[] = {{"provider", "0191011"}, {"isdn", "0192076"}, {"dsl-provider", ""}, {"telefon", "0800"}};
    for (const auto& c : cases) {
        RASEntryProperties p;
        ASSERT_TRUE(pppd.GetEntryProperties(c.peer, p)) << c.peer;
        EXPECT_EQ(p.LocalPhoneNumber, c.number) << c.peer;
    }
    RASDialParams params;
    ASSERT_TRUE(pppd.GetEntryDialParams("provider", params));
    EXPECT_EQ(params.UserName, "kunde@isp");
    EXPECT_EQ(params.Password, "");
    EXPECT_FALSE(pppd.SetEntryDialParams("provider", "a", "b"));
    EXPECT_FALSE(pppd.RenameEntry("provider", "neu"));
    EXPECT_FALSE(pppd.DeleteEntry("provider"));
    EXPECT_FALSE(pppd.CreateEntry("neu", "1", "ttyS0"));
}

// The peers folder as the entry list finds it: only a folder that is missing means no peers; one
// that cannot be listed is no answer, so that nothing concludes that the peers are gone.
TEST_F(PppdTree, APeersFolderThatCannotBeListedIsNoAnswer) {
    struct Row {
        const char* what;
        std::function<void(const fs::path&)> make; // makes the folder at the given place
        bool answers;
        std::size_t peers;
    };
    const Row rows[] = {
        {"a folder of peers", [](const fs::path&) {}, true, 4},
        {"no folder", [](const fs::path& p) { fs::remove_all(p); }, true, 0},
        {"a link to itself", [](const fs::path& p) { fs::remove_all(p); fs::create_symlink(p, p); }, false, 0},
        {"a file", [this](const fs::path& p) { fs::remove_all(p); put(p, "provider\n"); }, false, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        test::TempDirs own;
        PppdRoots r = roots;
        r.peers = (own.root / "peers").string();
        fs::copy(roots.peers, r.peers);
        row.make(r.peers);
        TPppdDialUp pppd(r, &launcher);
        std::vector<std::string> names{"alt"};
        EXPECT_EQ(pppd.EnumEntries(names), row.answers);
        EXPECT_EQ(names.size(), row.peers);
    }
}

TEST_F(PppdTree, TheWatchFollowsALinkComingUpAndGoing) {
    // Only the link of the modem peer is left.
    for (const char* gone : {"ppp1", "ppp2", "ppp3", "ppp4"}) fs::remove_all(fs::path(roots.net) / gone);
    const fs::path flags = fs::path(roots.net) / "ppp0" / "flags";
    put(flags, "0x1090\n");
    test::FakeTimerSteps steps;
    TPppdDialUp pppd(roots, &launcher);
    std::vector<std::string> events;
    TRASBase watch(&pppd);
    watch.OnConnect = [&](std::uint16_t s) { events.push_back("connect " + std::to_string(s)); };
    watch.OnDisconnect = [&] { events.push_back("disconnect"); };
    ASSERT_TRUE(watch.Init(1000));
    watch.Start();
    watch.PollTick();
    EXPECT_TRUE(events.empty());
    put(flags, "0x10d1\n");
    watch.PollTick();
    EXPECT_EQ(events, (std::vector<std::string>{"connect 8192"}));
    fs::remove_all(fs::path(roots.net) / "ppp0");
    watch.PollTick();
    EXPECT_EQ(events.back(), "disconnect");
}

TEST(PppdWords, OptionFileWords) {
    EXPECT_EQ(PppdOptionWords("user \"a b\" # Kommentar\nconnect 'chat -f x'\nname\\ x"),
              (std::vector<std::string>{"user", "a b", "connect", "chat -f x", "name x"}));
    EXPECT_EQ(ChatScriptNumber("OK ATDP0191\nCONNECT", ""), "0191");
    EXPECT_EQ(ChatScriptNumber("OK 'atdt*99#'", ""), "*99#");
    EXPECT_EQ(ChatScriptNumber("OK ATZ", ""), "");
}

} // namespace
} // namespace kalmora
