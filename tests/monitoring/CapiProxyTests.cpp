// The CAPI proxy monitor: the library check over generated files, and the message protocol
// over a real local socket.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLocalSocket>

#include <fstream>

#include "CapiTestSupport.h"
#include "monitoring/TCAPIRASMonitor.h"
#include "monitoring/TRufwarte.h"
#include "settings/TIniEntries.h"
#include "platform/RegistryHive.h"
#include "support/Fakes.h"
#include "support/PrivateBus.h"
#include "support/TempDirs.h"

namespace kalmora {
namespace {

using namespace kalmora::test;

// Binary mode keeps "\r\n" and bytes above 0x7F as given. The stream is a temporary, so it is
// flushed and closed when the statement ends and the file is complete before the next line reads
// it.
void WriteBytes(const std::filesystem::path& file, const std::string& bytes) {
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

// A library stamped the way the proxies' installer does: its body, then the CRC of the body's
// first 2001 bytes as 10 hexadecimal digits.
std::string Stamped(std::size_t bodySize, char fill = 'x') {
    std::string body(bodySize, fill);
    // The bytes run 3, 10, 17 and so on modulo 256. As 7 is odd, a value comes back only after 256
    // bytes, so the body is not one repeated byte.
    for (std::size_t i = 0; i < bodySize; ++i) body[i] = static_cast<char>(i * 7 + 3);
    char trailer[11];
    // A body shorter than 2001 bytes is covered as a whole; without the minimum the span would run
    // past its end.
    const auto head = std::span(reinterpret_cast<const std::uint8_t*>(body.data()), std::min<std::size_t>(bodySize, 2001));
    // The CRC has 16 bits, so the ten digits start with six zeros: 0xBB3D becomes "000000BB3D".
    // The eleventh byte of the buffer takes the terminating zero, which the string concatenation
    // below relies on.
    std::snprintf(trailer, sizeof trailer, "%010X", ProxyLibraryCrc(head));
    return body + trailer;
}

// 0xBB3D is the published check value of CRC-16/ARC for the nine digits. Another polynomial, start
// value or bit order would show here first, before the trailer tests that calculate their own
// stamps.
TEST(CapiProxyLibraries, CrcIsArc) {
    const std::string check = "123456789";
    EXPECT_EQ(ProxyLibraryCrc(std::span(reinterpret_cast<const std::uint8_t*>(check.data()), check.size())), 0xBB3D);
}

// The variants are copies of one stamped file of 3010 bytes: body at offsets 0 to 2999, trailer at
// 3000 to 3009. The cases differ in where one change falls, which shows the bytes the check looks
// at.
TEST(CapiProxyLibraries, TrailerCheck) {
    TempDirs dirs;
    std::string longLib = Stamped(3000);
    struct Case {
        const char* name;
        std::string bytes;
        bool ok;
    };
    std::string changedInRange = longLib, changedBeyond = longLib, lowerCase = longLib;
    // Offset 100 lies within the first 2001 bytes, so the CRC no longer fits the trailer. Offset
    // 2500 below lies behind them and before the trailer, so that change goes unnoticed and the
    // file still passes.
    changedInRange[100] ^= 1;
    changedBeyond[2500] ^= 1;
    for (std::size_t i = lowerCase.size() - 10; i < lowerCase.size(); ++i)
        lowerCase[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(lowerCase[i])));
    std::string notHex = longLib;
    // 'G' is the first letter after the hexadecimal digits. It stands at the very end, so a check
    // that stopped reading at the first bad digit would have to notice that a digit is missing.
    notHex[notHex.size() - 1] = 'G';
    std::string blankInTrailer = longLib;
    // The tenth character from the end is the trailer's first, a zero in a 16-bit CRC. A number
    // parser that skips leading blanks would read the same value here, so the refusal shows that
    // ten real digits are required.
    blankInTrailer[blankInTrailer.size() - 10] = ' ';
    const std::vector<Case> cases = {
        {"stamped", longLib, true},
        {"changedInRange", changedInRange, false},
        {"changedBeyond2001", changedBeyond, true},
        {"lowerCaseTrailer", lowerCase, true},
        {"notHex", notHex, false},
        {"blankInTrailer", blankInTrailer, false},
        {"tenBytes", "0000000000", false},
        // 11 bytes: the CRC runs over the whole file, the trailer included; " 0000004C23" is such a file.
        {"elevenBytesWhole", " 0000004C23", true},
        {"elevenBytesBodyOnly", Stamped(1), false},
        {"empty", "", false},
    };
    // The case name doubles as the file name, so the names must differ and be valid in a path.
    for (const Case& c : cases) {
        const auto file = dirs.root / c.name;
        WriteBytes(file, c.bytes);
        EXPECT_EQ(CheckProxyLibrary(file), c.ok) << c.name;
    }
    EXPECT_FALSE(CheckProxyLibrary(dirs.root / "missing"));
    EXPECT_FALSE(CheckProxyLibrary(dirs.root)); // a folder
}

// A registry in temporary folders, scripted messages and a count of calls to close the start
// window: what the library check needs. The folders are declared before the registry because its
// file lies in them, and they are destroyed after it.
struct Lists {
    TempDirs dirs;
    std::shared_ptr<RegistryHive> hive = std::make_shared<RegistryHive>(dirs.config / "registry.db");
    ScriptedMessages messages;
    int startWindowClosed = 0;

    // Writes a library of 2510 bytes and returns its path for list(). A bad one is stamped first
    // and has a bit of its first byte flipped afterwards, so it fails on the CRC and not on its
    // length or trailer format.
    std::string lib(const std::string& name, bool good) {
        const auto file = dirs.root / name;
        std::string bytes = Stamped(2500);
        if (!good) bytes[0] ^= 1;
        WriteBytes(file, bytes);
        return file.string();
    }
    // The path is the name of the registry value and its data stays empty. Two paths under the
    // same key are therefore two entries, while listing the same path again would write the same
    // value.
    void list(const char* key, const std::string& path) { hive->writeValue(RegRoot::LocalMachine, key, path, RegType::Text, ""); }
    bool check() {
        return CheckProxyLibraries({hive, &messages, [this] { ++startWindowClosed; }});
    }
};

// Each block makes its own Lists, so its registry starts empty. Taken together, the blocks show
// that the CAPI 1.1 list decides as soon as it has an entry, and the CAPI 2.0 list only without
// one.
TEST(CapiProxyLibraries, ListsOfBothVersions) {
    {
        Lists l;
        EXPECT_FALSE(l.check()); // nothing registered: silently false
        EXPECT_EQ(l.startWindowClosed, 0);
    }
    {
        Lists l;
        l.list(kProxyListCAPI11, l.lib("capi11.so", true));
        EXPECT_TRUE(l.check()); // CAPI 1.1 only
    }
    {
        Lists l;
        // One good and one bad library: a single failure spoils the list. The expected message has
        // to be scripted before check(), which shows it while it runs.
        l.list(kProxyListCAPI20, l.lib("a.so", true));
        l.list(kProxyListCAPI20, l.lib("b.so", false));
        l.messages.expect("Die CAPI-Überwachung ist unvollständig! Wahrscheinlich haben Sie die Original-CAPI-Bibliotheken "
                          "installiert.\nEntfernen Sie \"Kalmora CAPI 2.0 Überwachung\" mit der Paketverwaltung "
                          "Ihres Systems und installieren Sie es danach erneut!",
                          mrOk);
        EXPECT_FALSE(l.check());
        EXPECT_EQ(l.startWindowClosed, 1);
    }
    {
        // A failing CAPI 2.0 list says so, but a passing CAPI 1.1 list decides.
        Lists l;
        l.list(kProxyListCAPI20, l.lib("bad20.so", false));
        l.list(kProxyListCAPI11, l.lib("good11.so", true));
        l.messages.expect("\"Kalmora CAPI 2.0 Überwachung\"");
        EXPECT_TRUE(l.check());
        ASSERT_EQ(l.messages.shown.size(), 1u);
        EXPECT_EQ(l.messages.shown[0].caption, "Mindestens eine CAPI-Bibliothek ist zur Überwachung ungeeignet!");
        EXPECT_EQ(l.messages.shown[0].kind, mkFehler);
        EXPECT_EQ(l.messages.shown[0].buttons, mbOK);
    }
    {
        Lists l;
        l.list(kProxyListCAPI20, l.lib("good20.so", true));
        // A listed file that does not exist counts as a failed library. The passing CAPI 2.0 list
        // does not make up for it.
        l.list(kProxyListCAPI11, (l.dirs.root / "missing11.so").string());
        l.messages.expect("\"Kalmora CAPI 1.1 Überwachung\"");
        EXPECT_FALSE(l.check());
        EXPECT_TRUE(l.messages.done());
    }
}

// The monitor with passing libraries, listening in the test's runtime folder, and a peer.
struct Proxy {
    // Declared before the monitor, so the folders, registry and messages it works with are there
    // first and are destroyed after it.
    Lists lists;
    std::unique_ptr<TRufwarte> proxy;
    QLocalSocket peer;
    std::vector<std::string> events;
    std::filesystem::path numberFile;

    // With a user id, each connection is reported as coming from that user. Without one the option
    // stays unset and the monitor finds out the peer's user itself.
    explicit Proxy(std::optional<uid_t> peerUid = std::nullopt) {
        coreApp();
        // A passing library is needed: without one SetActive(true) leaves the monitor inactive.
        lists.list(kProxyListCAPI20, lists.lib("capi20.so", true));
        TRufwarte::Options o;
        o.check = {lists.hive, &lists.messages, {}};
        if (peerUid) o.peerUid = [peerUid](qintptr) { return peerUid; };
        proxy = std::make_unique<TRufwarte>(std::move(o));
        numberFile = lists.dirs.state / "kalmora" / kProxyNumberFile;
        // The callbacks write into one list, so a test can check their order across kinds, such as
        // the raw message before "dialing".
        proxy->OnDialing = [this] { events.push_back("dialing"); };
        proxy->OnHangingUp = [this] { events.push_back("hanging up"); };
        proxy->OnConnect = [this] { events.push_back("connect"); };
        proxy->OnDisconnect = [this] { events.push_back("disconnect"); };
        proxy->OnIncomingCall = [this] { events.push_back("incoming"); };
        proxy->OnNumber = [this](const std::string& n) { events.push_back("number " + n); };
        proxy->OnRawMessage = [this](std::uint8_t c, std::uint8_t s) {
            events.push_back("raw " + std::to_string(c) + " " + std::to_string(s));
        };
        // The monitor listens from its construction, active or not, so the peer can connect before
        // SetActive().
        peer.connectToServer(QString::fromStdString((lists.dirs.runtime / "kalmora" / kProxySocketName).string()));
    }

    // Sends bytes and runs the event loop until the monitor has read `lines` more lines.
    void send(const QByteArray& bytes, int lines) {
        // The target is taken before writing, because lines are read only while the loop below
        // runs. With 0 the loop does not run and the bytes wait for a later call.
        const int target = proxy->LinesRead() + lines;
        peer.write(bytes);
        peer.flush();
        // The limit of 500 passes keeps a lost line from hanging the test; the caller's comparison
        // of events then fails instead.
        for (int i = 0; i < 500 && proxy->LinesRead() < target; ++i) QCoreApplication::processEvents();
    }
    // Leaves the list empty, so the next comparison sees only what came after this one.
    std::vector<std::string> take() { return std::exchange(events, {}); }
};

TEST(CapiProxyMonitor, CallsOverTheSocket) {
    Proxy p;
    ASSERT_TRUE(p.proxy->Listening()) << p.proxy->ListenError();
    ASSERT_TRUE(p.peer.waitForConnected(1000));
    EXPECT_TRUE(std::filesystem::status(p.lists.dirs.runtime / "kalmora").permissions() ==
                std::filesystem::perms::owner_all);

    // Inactive: nothing is decoded.
    p.send("816 2 128\n", 1);
    EXPECT_TRUE(p.take().empty());

    p.proxy->SetActive(true);
    ASSERT_TRUE(p.proxy->Active());
    struct Step {
        const char* lines;
        int count;
        std::vector<std::string> events;
    };
    // The rows share one monitor and build on each other, so their order matters. "3 130" gives no
    // connect in the first and fourth rows, as no outgoing call is set up there, while "3 131"
    // does after "2 128".
    const std::vector<Step> steps = {
        {"816 3 130\n", 1, {"raw 3 130"}}, // connected without a set-up
        {"816 2 128\n816 3 131\n", 2, {"raw 2 128", "dialing", "raw 3 131", "connect"}},
        {"816 4 128\n816 4 129\n", 2, {"raw 4 128", "hanging up", "raw 4 129", "disconnect"}},
        {"816 2 130\n816 3 130\n", 2, {"raw 2 130", "incoming", "raw 3 130"}}, // incoming clears InCall
        {"816 2 129\r\n816 4 131\n", 2, {"raw 2 129", "dialing", "raw 4 131", "disconnect"}},
        {"816 9 1\n", 1, {"raw 9 1"}},
    };
    for (const Step& s : steps) {
        p.send(s.lines, s.count);
        EXPECT_EQ(p.take(), s.events) << s.lines;
    }
}

TEST(CapiProxyMonitor, MalformedLinesAreDropped) {
    Proxy p;
    ASSERT_TRUE(p.peer.waitForConnected(1000));
    p.proxy->SetActive(true);
    // Ten lines, each wrong in one way: letters, a missing or extra field, a minus sign, 300
    // beyond a byte, two blanks, a leading zero, a 0x prefix, an argument to 817, and an empty
    // line.
    const QByteArray bad = "816 2 abc\n816 2\n816 2 128 9\n816 -1 128\n816 2 300\n816  2 128\n0816 2 128\n816 0x2 128\n"
                           "817 1\n\n";
    p.send(bad, 10);
    EXPECT_TRUE(p.take().empty());
    // An over-long line is skipped as a whole, also when it arrives in pieces.
    p.send(QByteArray(200, '8'), 0);
    // The 200 bytes sent before, these 200 and " 2 128" form one line. Its tail would be a
    // plausible message if the reader started afresh in the middle, so one "raw 2 128" proves that
    // it does not.
    p.send(QByteArray(200, '1') + " 2 128\n816 2 128\n", 2);
    EXPECT_EQ(p.take(), (std::vector<std::string>{"raw 2 128", "dialing"}));
}

TEST(CapiProxyMonitor, PeersOfAnotherUserAreRefused) {
    Proxy p(::getuid() + 1);
    ASSERT_TRUE(p.peer.waitForConnected(1000));
    p.proxy->SetActive(true);
    p.peer.write("816 2 128\n");
    p.peer.flush();
    // Waits for the refusal and not for LinesRead(), because a refused peer's lines are not read.
    for (int i = 0; i < 100 && p.proxy->RefusedPeers() == 0; ++i) QCoreApplication::processEvents();
    EXPECT_EQ(p.proxy->RefusedPeers(), 1);
    EXPECT_TRUE(p.take().empty());
}

TEST(CapiProxyMonitor, NumberFile) {
    Proxy p;
    ASSERT_TRUE(p.peer.waitForConnected(1000));
    struct Case {
        const char* name;
        std::string content;
        std::vector<std::string> events;
    };
    // The literals are split because a hexadecimal escape takes every hexadecimal digit after it:
    // "\xA00301234" would be one oversized character. A leading octet with its top bit set is
    // dropped, and only the first line counts.
    for (const Case& c : {Case{"typeOctetA0", "\xA0" "0301234\nrest\n", {"number 0301234"}},
                          Case{"typeOctet80", "\x80" "089\r\n", {"number 089"}},
                          Case{"plain", "0171", {"number 0171"}},
                          Case{"emptyFirstLine", "\n0301234\n", {}}}) {
        WriteBytes(p.numberFile, c.content);
        p.send("817\n", 1); // read whether active or not
        EXPECT_EQ(p.take(), c.events) << c.name;
        EXPECT_FALSE(std::filesystem::exists(p.numberFile)) << c.name;
    }
    // The last case had an empty first line, which leaves the number of the case before it in
    // place.
    EXPECT_EQ(p.proxy->CalledNumber(), "0171");

    // No file: nothing. A link is not followed, and is removed.
    p.send("817\n", 1);
    EXPECT_TRUE(p.take().empty());
    const auto target = p.lists.dirs.root / "elsewhere";
    WriteBytes(target, "0301234\n");
    std::filesystem::create_symlink(target, p.numberFile);
    p.send("817\n", 1);
    EXPECT_TRUE(p.take().empty());
    EXPECT_FALSE(std::filesystem::is_symlink(p.numberFile));
    EXPECT_TRUE(std::filesystem::exists(target));

    // Clearing forgets the number.
    p.proxy->SetActive(true);
    WriteBytes(p.numberFile, "0301234\n");
    p.send("817\n816 4 129\n", 2);
    EXPECT_EQ(p.proxy->CalledNumber(), "");
}

TEST(CapiProxyMonitor, ReachesTheHub) {
    Lists lists;
    coreApp();
    lists.list(kProxyListCAPI20, lists.lib("capi20.so", true));
    HubParts parts;
    Memo& memo = parts.memo;
    MonitorHubServices sv = parts.Services();
    // The hub owns the proxy; this pointer is kept only to read LinesRead() and is valid as long
    // as the hub lives.
    TRufwarte* proxy = nullptr;
    sv.createProxy = [&]() -> std::unique_ptr<ICAPIProxySource> {
        if (!CheckProxyLibraries({lists.hive, &lists.messages, {}})) return nullptr;
        auto p = std::make_unique<TRufwarte>(TRufwarte::Options{{lists.hive, &lists.messages, {}}, {}, {}, {}, {}});
        proxy = p.get();
        return p;
    };
    TCAPIRASMonitor hub(std::move(sv));
    std::vector<std::string> events;
    hub.OnConnect = [&](std::uint16_t source) { events.push_back("connect " + std::to_string(source)); };
    hub.OnDisconnect = [&] { events.push_back("disconnect"); };
    ASSERT_TRUE(hub.ProxyAvailable);
    hub.SetActive(true);
    QLocalSocket peer;
    peer.connectToServer(QString::fromStdString((lists.dirs.runtime / "kalmora" / kProxySocketName).string()));
    ASSERT_TRUE(peer.waitForConnected(1000));
    peer.write("816 2 128\n816 3 131\n816 4 129\n");
    peer.flush();
    for (int i = 0; i < 500 && proxy->LinesRead() < 3; ++i) QCoreApplication::processEvents();
    // The dialing of "2 128" is missing because no callback is set for it here. The hub names the
    // proxy as source 8.
    EXPECT_EQ(events, (std::vector<std::string>{"connect 8", "disconnect"}));
    EXPECT_EQ(memo.lines.front(), "CAPI-Überwachung aktiviert.");
}

TEST(CapiProxyMonitor, NumberFileGoesWithTheMonitor) {
    TempDirs dirs;
    coreApp();
    const auto file = dirs.state / "kalmora" / kProxyNumberFile;
    std::filesystem::create_directories(file.parent_path());
    WriteBytes(file, "stale\n");
    {
        // The constructor removes a file left by an earlier run, so a stale number cannot be
        // reported. The destructor does the same for the file written below, although this monitor
        // was never active.
        TRufwarte proxy({});
        EXPECT_FALSE(std::filesystem::exists(file));
        EXPECT_FALSE(proxy.Available()); // no libraries listed
        proxy.SetActive(true);
        EXPECT_FALSE(proxy.Active());
        WriteBytes(file, "left\n");
    }
    EXPECT_FALSE(std::filesystem::exists(file));
}

} // namespace
} // namespace kalmora
