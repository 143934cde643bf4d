// System information texts, change reporting with a fixed clock, and the compile information.
#include <gtest/gtest.h>

#include <regex>

#include "components/TSystemInfo.h"
#include "support/Fakes.h"
#include "support/QtApp.h"

using namespace kalmora;

namespace {

TEST(SystemInfo, SizeTexts) {
    // The unit changes at 1000000 and 10000000 bytes, but the divisors are 1024 and 1048576, and
    // the quotient is cut, not rounded: 1500000 / 1024 = 1464.8 gives "1.464 KByte", where the dot
    // groups thousands. 10000000 / 1048576 = 9.5 gives "9 MByte".
    const std::pair<std::uint64_t, const char*> cases[] = {
        {536870912, "512 MByte"},     {1500000, "1.464 KByte"},   {999999, "999.999 Byte"},
        {0, "0 Byte"},                {1000000, "976 KByte"},     {9999999, "9.765 KByte"},
        {10000000, "9 MByte"},        {1073741824, "1.024 MByte"}, {17179869184ULL, "16.384 MByte"},
    };
    for (const auto& [bytes, text] : cases) EXPECT_EQ(SizeText(bytes), text) << bytes;
    EXPECT_EQ(TwoDigitNumber(1), "01");
    // Zero is the exception: it stays a single digit while 1 is padded.
    EXPECT_EQ(TwoDigitNumber(0), "0");
    EXPECT_EQ(TwoDigitNumber(10), "10");
}

class ScriptedFacts : public ISystemFacts {
public:
    explicit ScriptedFacts(SystemFacts* f) : facts(f) {}
    // Reads through the pointer on each call, so a test changes the fixture's facts and the next
    // refresh sees them.
    SystemFacts read() override { return *facts; }
    SystemFacts* facts;
};

struct Info : ::testing::Test {
    // Declared first because members are initialised in order: the application has to exist before
    // the TSystemInfo below, which owns a timer, is built. The comma expression just yields a
    // value to store.
    bool appReady = (test::qtApp(), true);
    SystemFacts facts;
    test::FixedClock clock;
    // Works on the addresses of facts and clock, so it is declared after them and destroyed before
    // them.
    TSystemInfo info{std::make_unique<ScriptedFacts>(&facts), &clock};
    int reports = 0;

    Info() {
        facts.totalPhys = 536870912;
        facts.availPhys = 134217728;
        facts.osName = "Linux";
        facts.versionMajor = 6;
        facts.versionMinor = 1;
        facts.build = "0-18-amd64";
        facts.prettyName = "Debian GNU/Linux 12 (bookworm)";
        facts.numCpus = 4;
        clock.t = {2026, 12, 14, 15, 4, 10};
        info.OnNewValues = [this] { ++reports; };
    }
};

TEST_F(Info, ReportsOnlyChanges) {
    // Ticks are called by hand and no event loop runs here, so the count of reports depends on
    // these calls alone.
    info.TimerTick();
    EXPECT_EQ(reports, 1);  // everything was empty before
    const SystemTexts& t = info.Texts();
    EXPECT_EQ(t.CurrentDate, "14.12.2026");
    EXPECT_EQ(t.CurrentTime, "15:04");
    EXPECT_EQ(t.TotalPhys, "512 MByte");
    // Used share of the memory: (536870912 - 134217728) / 536870912 = 75 %.
    EXPECT_EQ(t.MemLoadPercent, "75 %");
    // The minor version is padded to two digits, so 6 and 1 give "6.01".
    EXPECT_EQ(t.WinVersion, "6.01");
    EXPECT_EQ(t.FullWinVersion, "Debian GNU/Linux 12 (bookworm) Version 6.01 [Build 0-18-amd64]");
    EXPECT_EQ(t.CPU, "Unbekannt");
    // The time text ends at the minute, so going from 10 to 50 seconds alters no text and nothing
    // is reported.
    clock.t.second = 50;  // same minute
    info.TimerTick();
    EXPECT_EQ(reports, 1);
    clock.t.minute = 5;
    info.TimerTick();
    EXPECT_EQ(reports, 2);
    facts.numCpus = 8;
    // Refresh returns whether a text changed; the second call finds the same facts and returns
    // false.
    EXPECT_TRUE(info.Refresh());
    EXPECT_EQ(info.Texts().NumCPUs, "8");
    EXPECT_FALSE(info.Refresh());
}

TEST_F(Info, TimerFollowsEnabled) {
    EXPECT_TRUE(info.Timer().isActive());
    EXPECT_EQ(info.Timer().interval(), 1000);
    info.SetEnabled(false);
    // A tick called directly while disabled must not start the timer again.
    info.TimerTick();
    EXPECT_FALSE(info.Timer().isActive());
    info.SetEnabled(true);
    EXPECT_TRUE(info.Timer().isActive());
}

TEST(SystemInfo, LinuxFactsAreReadable) {
    test::qtApp();
    // Reads the real machine, so memory, processors and user are checked by bounds; the data
    // directory comes back as it was passed in.
    const SystemFacts f = makeLinuxSystemFacts("/tmp/daten")->read();
    EXPECT_GT(f.totalPhys, 0u);
    EXPECT_GE(f.numCpus, 1);
    EXPECT_FALSE(f.userName.empty());
    EXPECT_EQ(f.dataDir, "/tmp/daten");
    EXPECT_EQ(f.osName, "Linux");
}

TEST(CompileInfo, VersionBuildAndDate) {
    TCompileInfo c;
    EXPECT_EQ(c.Version, "3.10");
    EXPECT_EQ(c.Build, 1100u);
    // The value depends on the build, so its shape is checked and not its content.
    EXPECT_TRUE(std::regex_match(c.CompileDate, std::regex(R"(\d\d\.\d\d\.\d{4} \d\d:\d\d:\d\d)"))) << c.CompileDate;
}

// Each format writes the stamped moment in German; DateOnly drops the time (at midnight) where the
// pattern would show one. Monday, 16 March 2026, 09:05:07.
TEST(CompileInfo, FormatsStampTheMomentAtDesignTime) {
    test::FixedClock clock;
    clock.t = LocalDateTime{2026, 3, 16, 9, 5, 7, 0};
    struct Case {
        TDateTimeFormat format;
        bool dateOnly;
        const char* expected;
    };
    // With DateOnly, tfDefault keeps its time part and prints midnight, while tfAbbreviated and
    // tfFullName lose the time part altogether.
    const Case cases[] = {
        {TDateTimeFormat::tfDefault, false, "16.03.2026 09:05:07"},
        {TDateTimeFormat::tfDefault, true, "16.03.2026 00:00:00"},
        {TDateTimeFormat::tfShortDate, false, "16.03.2026"},
        {TDateTimeFormat::tfLongDate, false, "Montag, 16. März 2026"},
        {TDateTimeFormat::tfAbbreviated, false, "26 Mär Mo 09:05"},
        {TDateTimeFormat::tfAbbreviated, true, "26 Mär Mo"},
        {TDateTimeFormat::tfFullName, false, "2026 März Montag 09:05:07"},
        {TDateTimeFormat::tfFullName, true, "2026 März Montag"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        TCompileInfo info;
        info.DesignClock = &clock;
        // DateOnly is a plain field, so it is set before SetFormat, the call that stamps the date.
        info.DateOnly = c.dateOnly;
        info.SetFormat(c.format);
        EXPECT_EQ(info.Format(), c.format);
        EXPECT_TRUE(info.Update());
        EXPECT_EQ(info.CompileDate, c.expected);
    }
}

// Without a design clock (the running program) the stored date stays, whatever the switches say;
// with Update off a format change builds the pattern but stamps nothing.
TEST(CompileInfo, TheStoredDateStaysUnlessStampedAtDesignTime) {
    TCompileInfo program;
    const std::string stored = program.CompileDate;
    program.SetFormat(TDateTimeFormat::tfLongDate);
    program.SetUpdate(true);
    EXPECT_EQ(program.CompileDate, stored);
    // The format change still reaches the pattern although no date was stamped.
    EXPECT_EQ(program.Pattern(), "dddddd");

    test::FixedClock clock;
    clock.t = LocalDateTime{2026, 12, 1, 23, 59, 58, 0};
    TCompileInfo designed;
    designed.DesignClock = &clock;
    designed.SetUpdate(false);
    const std::string before = designed.CompileDate;
    designed.SetFormat(TDateTimeFormat::tfShortDate);
    EXPECT_EQ(designed.CompileDate, before);
    EXPECT_FALSE(designed.Update());
    // Switching Update on stamps at once, with the short pattern that was built while it was off.
    designed.SetUpdate(true);
    EXPECT_EQ(designed.CompileDate, "01.12.2026");
}

}  // namespace
