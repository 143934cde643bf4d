/*
 * Checks how command-line words turn into options, how contradictory connection switches are
 * reduced to one, and how the platform flags and the shutdown request behave. The fixture answers
 * messages from a script and draws from a preset number, so a choice left to chance can be
 * repeated and counted. The flags and the power service are shared beyond one test, so a test that
 * changes them puts them back before it ends.
 */
#include <gtest/gtest.h>

#include "settings/CommandLine.h"
#include "settings/Services.h"
#include "settings/THelpToolsClass.h"
#include "settings/TIniEntries.h"
#include "settings/VersionFlags.h"
#include "tests/support/Fakes.h"

using namespace kalmora;
using kalmora::test::ScriptedMessages;

namespace {

class CommandLineTest : public ::testing::Test {
protected:
    CommandLineTest() {
        h.Services.messages = &messages;
        // The draw is read when a conflict comes up, not when the fixture is built, so a test can
        // change it between two calls of parse.
        h.RandomDraw = [this] {
            ++draws;
            return draw;
        };
    }
    // Puts a program path in front, as the parser gets the whole argument list, and starts from
    // new options, so nothing carries over from an earlier call.
    TCommandLineOptions parse(std::vector<std::string> args) {
        args.insert(args.begin(), "/usr/bin/kalmora");
        TCommandLineOptions o;
        h.ParseCommandLine(args, o);
        return o;
    }
    TIniEntries ini;
    ScriptedMessages messages;
    CoreServices services;
    THelpToolsClass h{ini, services};
    int draw = 0, draws = 0;
};

} // namespace

TEST_F(CommandLineTest, SerialPortDigit) {
    // The port ends up between 1 and 4: 9 gives 4, 0 and a missing digit give 1, and 23 gives 2
    // because the first digit decides. A letter after the colon, or text before the slash, leaves
    // the switch without effect.
    struct {
        const char* param;
        bool useCom;
        int port;
    } cases[] = {{"/usecom:3", true, 3}, {"/USECOM:9", true, 4}, {"/USECOM:0", true, 1}, {"/USECOM:", true, 1},
                 {"/USECOM:X", false, 7}, {"x/USECOM:2", false, 7}, {"/USECOM:23", true, 2}};
    for (const auto& c : cases) {
        TCommandLineOptions o;
        // Seven lies outside the ports expected from a valid switch, so finding it afterwards
        // shows that ComPort was left untouched.
        o.ComPort = 7;
        std::vector<std::string> args{"kalmora", c.param};
        h.ParseCommandLine(args, o);
        EXPECT_EQ(o.UseCom, c.useCom) << c.param;
        EXPECT_EQ(o.ComPort, c.port) << c.param;
    }
}

TEST_F(CommandLineTest, SwitchesAndTheirLookAlikes) {
    auto o = parse({"/User:Gast"});
    EXPECT_TRUE(o.UserGiven);
    EXPECT_EQ(o.UserName, "GAST");
    o = parse({"/user:müller"});
    EXPECT_EQ(o.UserName, "MÜLLER");
    o = parse({"/User:"});
    EXPECT_FALSE(o.UserGiven);
    o = parse({"/shutdown", "/exceptionlog"});
    EXPECT_TRUE(o.ShutDown);
    EXPECT_TRUE(o.ExceptionLog);
    o = parse({"/ShutDownNow", "/ExceptionLogs"});
    EXPECT_FALSE(o.ShutDown);
    EXPECT_FALSE(o.ExceptionLog);
    // /USERAS begins like /User but selects CAPI; it must not be read as a user name.
    for (const char* capi : {"/USECAPIRAS", "/USERAS", "/usecapi"}) {
        o = parse({capi});
        EXPECT_TRUE(o.UseCapiRas) << capi;
        EXPECT_FALSE(o.UserGiven) << capi;
        EXPECT_FALSE(o.UseTAPI) << capi;
    }
    o = parse({"/USETAPI", "/MULTI", "unknown"});
    EXPECT_TRUE(o.UseTAPI);
    EXPECT_TRUE(o.KeepNT);
    EXPECT_TRUE(o.Keep98);
    o = parse({"/NoNT", "/no98"});
    EXPECT_FALSE(o.KeepNT);
    EXPECT_FALSE(o.Keep98);
    o = parse({"/User:a", "/User:b"});
    EXPECT_EQ(o.UserName, "B"); // the later one counts
    // No command line above names two ways of connecting, so nothing was drawn or asked.
    EXPECT_EQ(draws, 0);
    EXPECT_TRUE(messages.shown.empty());
}

// A draw of 1 keeps COM against CAPI, and TAPI against COM or CAPI. With all three switches and
// draw 1, COM beats CAPI, then loses to TAPI; with draw 0, CAPI beats COM and then TAPI. A round
// shows two messages, hence four.
TEST_F(CommandLineTest, ConflictsAreSettledByChanceAfterTellingTheUser) {
    struct {
        std::vector<std::string> args;
        int draw;
        bool com, capi, tapi;
        int messagesShown;
    } cases[] = {
        {{"/USECOM:2", "/USETAPI"}, 0, true, false, false, 2},
        {{"/USECOM:2", "/USETAPI"}, 1, false, false, true, 2},
        {{"/USECOM:2", "/USERAS"}, 0, false, true, false, 2},
        {{"/USECOM:2", "/USERAS"}, 1, true, false, false, 2},
        {{"/USETAPI", "/USECAPI"}, 0, false, true, false, 2},
        {{"/USETAPI", "/USECAPI"}, 1, false, false, true, 2},
        // all three: COM against CAPI first, then the survivors
        {{"/USECOM:1", "/USECAPI", "/USETAPI"}, 0, false, true, false, 4},
        {{"/USECOM:1", "/USECAPI", "/USETAPI"}, 1, false, false, true, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.size() * 10 + c.draw);
        messages.shown.clear();
        draw = c.draw;
        for (int i = 0; i < c.messagesShown / 2; ++i) {
            messages.expect("Was wollen Sie eigentlich?");
            messages.expect("Die Entscheidung lautet... Na?");
        }
        auto o = parse(c.args);
        EXPECT_EQ(o.UseCom, c.com);
        EXPECT_EQ(o.UseCapiRas, c.capi);
        EXPECT_EQ(o.UseTAPI, c.tapi);
        EXPECT_TRUE(messages.done());
        ASSERT_EQ(static_cast<int>(messages.shown.size()), c.messagesShown);
        EXPECT_EQ(messages.shown[0].caption, "Kommandozeilenparameter kollidieren");
        EXPECT_EQ(messages.shown[0].kind, mkInformation);
        EXPECT_EQ(messages.shown[1].caption, "Ich denke mal nach...");
        EXPECT_EQ(messages.shown[1].kind, mkFehler);
    }
    messages.shown.clear();
    messages.expect("COM- oder TAPI-Überwachung");
    messages.expect("Na?");
    parse({"/USECOM:2", "/USETAPI"});
}

TEST(VersionFlags, LinuxProfileAndTheSwitchesThatClearFlags) {
    DetectWindowsVersion();
    EXPECT_EQ(IsWinNT, 1);
    EXPECT_EQ(IsWinNT5, 1);
    EXPECT_EQ(IsWinXP, 1);
    EXPECT_EQ(IsWinVista, 1);
    EXPECT_EQ(IsWin9x, 0);
    EXPECT_EQ(IsWin98OrME, 0);
    SetIsWinNT(1);
    EXPECT_EQ(IsWinNT, 1);
    SetIsWinNT(0);
    EXPECT_EQ(IsWinNT, 0);
    // Puts the flag cleared above back for later tests.
    DetectWindowsVersion();
    EXPECT_TRUE(SetPrivilege("SeShutdownPrivilege", true));
}

TEST(VersionFlags, ShutdownGoesThroughThePowerService) {
    // Records the request and answers before endSession returns, which lets the helper below hand
    // back the answer at once.
    struct Power : ISystemPower {
        std::vector<std::pair<Action, bool>> requests;
        bool accept = true;
        void endSession(Action a, bool force, Answer answered) override {
            requests.emplace_back(a, force);
            answered(accept, accept ? "" : "abgelehnt");
        }
    } power;
    // The answer each request got.
    auto shutdown = [](unsigned flags) {
        // Starts as accepted, so a callback that is not called fails the checks that expect a
        // refusal.
        std::pair<bool, std::string> answer{true, "<no answer>"};
        ShutdownWindows(flags, [&](bool accepted, const std::string& refusal) { answer = {accepted, refusal}; });
        return answer;
    };
    // Without a service the caller still gets an answer, a refusal with its reason. That call
    // reaches no recorder, so five calls leave four requests.
    const auto none = shutdown(EWX_POWEROFF | EWX_SHUTDOWN);
    EXPECT_FALSE(none.first);
    EXPECT_NE(none.second.find("kein Dienst"), std::string::npos) << none.second;
    setSystemPower(&power);
    EXPECT_TRUE(shutdown(EWX_POWEROFF | EWX_SHUTDOWN | EWX_FORCE).first);
    power.accept = false;
    EXPECT_EQ(shutdown(EWX_POWEROFF | EWX_SHUTDOWN), std::make_pair(false, std::string("abgelehnt")));
    EXPECT_FALSE(shutdown(EWX_REBOOT).first);
    EXPECT_FALSE(shutdown(EWX_REBOOT | EWX_SHUTDOWN).first); // a restart, as on Windows
    setSystemPower(nullptr);
    ASSERT_EQ(power.requests.size(), 4u);
    EXPECT_EQ(power.requests[0], std::make_pair(ISystemPower::PowerOff, true));
    EXPECT_EQ(power.requests[1], std::make_pair(ISystemPower::PowerOff, false));
    EXPECT_EQ(power.requests[2].first, ISystemPower::Reboot);
    EXPECT_EQ(power.requests[3].first, ISystemPower::Reboot);
}
