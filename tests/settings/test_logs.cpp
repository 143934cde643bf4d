// The diagnostic logs: line format with a fixed clock, the connection line, opening and
// closing, and a log that cannot be opened.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "settings/LogFiles.h"
#include "settings/THelpToolsClass.h"
#include "settings/TIniEntries.h"
#include "support/Fakes.h"
#include "support/NoFreeDescriptors.h"
#include "support/TempDirs.h"

using namespace kalmora;
using namespace kalmora::test;
namespace fs = std::filesystem;

namespace {

// Shared set-up for the log tests. The order of the members matters, since they are built from top
// to bottom: tools takes ini and the address of messages, logs takes tools and the address of
// clock, and folder is derived from dirs.
struct Logs {
    TempDirs dirs;
    TIniEntries ini;
    ScriptedMessages messages;
    FixedClock clock;
    THelpToolsClass tools{ini, services()};
    // Holds the address of the clock, so a test that changes clock.t alters the time stamp of the
    // lines that follow.
    TDiagnosticLogs logs{tools, &clock};
    fs::path folder = dirs.root / "Daten";

    CoreServices services() {
        CoreServices s;
        s.messages = &messages;
        return s;
    }
    // Runs after tools and logs have been built. The data path set here still takes effect because
    // it is looked up when a log is opened, not when the objects are constructed.
    Logs() {
        fs::create_directories(folder);
        ini.ExtendedCfg.USERDEFDATAPATH = folder.string();
        clock.t = {2005, 3, 7, 14, 5, 9};
    }
    fs::path file(LogKind k) const { return folder / LogFileName(k); }
    // Reads in binary so that the \r\n line ends can be compared exactly. A file that does not
    // exist reads as an empty string.
    std::string read(LogKind k) const {
        std::ifstream in(file(k), std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
};

// A call from 23:50 to 00:10, in seconds since midnight: start 85800, end 600. The end is smaller
// than the start, which the duration has to allow for.
ConnectionLogView connection() {
    ConnectionLogView c;
    c.UserName = "ANNA";
    c.StartSecond = 23 * 3600 + 50 * 60;
    c.EndSecond = 10 * 60;
    c.Medium = "Voice";
    c.ZoneName = "City";
    c.BandLabel = "Mondschein";
    c.Charge = 0.12;
    c.ProviderCharge = 0;
    return c;
}

} // namespace

// The month comes first, the hour runs from 0 to 23, and each part is padded with zeros, so a
// stamp takes 19 characters.
TEST(LogLine, TimeStampIsMonthDayYearWithPadding) {
    struct Case {
        LocalDateTime t;
        const char* text;
    } cases[] = {
        {{2005, 3, 7, 14, 5, 9}, "03/07/2005 14:05:09"},
        {{2026, 12, 31, 0, 0, 0}, "12/31/2026 00:00:00"},
        {{1999, 1, 1, 9, 9, 59}, "01/01/1999 09:09:59"},
    };
    for (const auto& c : cases) EXPECT_EQ(LogTimeStamp(c.t), c.text);
}

TEST(LogLine, PadRight40CutsAndPadsCharacters) {
    EXPECT_EQ(PadRight40("abc"), "abc" + std::string(37, ' '));
    EXPECT_EQ(PadRight40(std::string(45, 'x')), std::string(40, 'x'));
    EXPECT_EQ(PadRight40(""), std::string(40, ' '));
    // Umlauts count as one character each and are never cut in half.
    const std::string umlauts = "Jürgen Müller-Lüdenscheidt von Größenwahn und Öde";
    // The expected text has 40 characters but 45 bytes in UTF-8, as it holds five two-byte
    // letters. Cutting by bytes would end too early and could split a letter.
    const std::string cut = PadRight40(umlauts);
    EXPECT_EQ(cut, "Jürgen Müller-Lüdenscheidt von Größenwah");
    EXPECT_EQ(PadRight40("Jörg"), "Jörg" + std::string(36, ' '));
}

// 600 - 85800 is negative, so a day is added: 86400 - 85200 = 1200 seconds, shown as 00:20:00h.
// "Voice" is padded to 20 characters, and charges have a decimal comma.
TEST(LogLine, ConnectionOverMidnight) {
    TIniEntries ini;
    THelpToolsClass tools(ini, {});
    EXPECT_EQ(ConnectionLogText(connection(), tools),
              "ANNA" + std::string(36, ' ') + " 23:50:00 - 00:10:00 Uhr 00:20:00h Voice" + std::string(15, ' ') +
                  " City Mondschein 0,12 € 0,00 €");
}

// The user name is cut at 40 characters, while the medium is padded to 20 but not cut, so all 25
// letters stay. DECIMALPLACES4 affects the charge, rounded from 0.12346 to 0,1235, and leaves the
// provider charge at two places.
TEST(LogLine, ConnectionFieldsWidthsAndCharges) {
    TIniEntries ini;
    ini.ExtendedCfg.DECIMALPLACES4 = true;
    THelpToolsClass tools(ini, {});
    ConnectionLogView c = connection();
    c.UserName = std::string(45, 'U');
    c.StartSecond = 8 * 3600;
    // The end is 87000, and 87000 - 28800 = 58200 seconds gives 16:10:00h. No further day is
    // added, since the end is already larger than the start, and the clock time is shown without
    // the extra day.
    c.EndSecond = 86400 + 600; // a segment past midnight carries 86400 more
    c.Medium = std::string(25, 'M');
    c.Charge = 0.12346;
    c.ProviderCharge = 1.5;
    EXPECT_EQ(ConnectionLogText(c, tools), std::string(40, 'U') + " 08:00:00 - 00:10:00 Uhr 16:10:00h " +
                                               std::string(25, 'M') + " City Mondschein 0,1235 € 1,50 €");
}

// The numbers are a fallback for an empty text and appear as two-digit hex, so 130 becomes 0x82.
// With a text they are left out.
TEST(LogLine, CAPIMessageWithoutText) {
    EXPECT_EQ(CAPIMessageText("", 2, 130), "Message: cmd: 0x02 subcmd: 0x82");
    EXPECT_EQ(CAPIMessageText("CONNECT_IND", 2, 130), "CONNECT_IND");
}

TEST(DiagnosticLogs, OpeningTwiceLeavesOneClosingLineBetween) {
    Logs t;
    t.ini.LOGTAPI = true;
    t.logs.OpenTAPILog();
    t.logs.WriteTAPILog("lineOpen");
    // Opening a log that is already open closes it first, which writes the closing line at second
    // 9, and then goes on at the end of the same file.
    t.logs.OpenTAPILog();
    t.clock.t.second = 10;
    t.logs.WriteTAPILog("lineClose");
    t.logs.CloseTAPILog();
    EXPECT_EQ(t.read(LogKind::TAPI), "03/07/2005 14:05:09 - lineOpen\r\n"
                                     "03/07/2005 14:05:09 - Logdatei geschlossen\r\n"
                                     "03/07/2005 14:05:10 - lineClose\r\n"
                                     "03/07/2005 14:05:10 - Logdatei geschlossen\r\n");
}

// The flag is looked at when a log is opened. With the flag clear no file appears, and the write
// and close calls that follow do nothing.
TEST(DiagnosticLogs, ClearFlagCreatesNothingAndWritesNothing) {
    Logs t;
    t.logs.OpenTAPILog();
    t.logs.WriteTAPILog("x");
    t.logs.CloseTAPILog();
    EXPECT_FALSE(fs::exists(t.file(LogKind::TAPI)));
    // Switched on while closed: the writes are lost silently until the next opening.
    t.ini.LOGTAPI = true;
    t.logs.WriteTAPILog("lost");
    EXPECT_FALSE(fs::exists(t.file(LogKind::TAPI)));
}

TEST(DiagnosticLogs, AppendsAcrossRunsAndEveryLogHasItsFile) {
    Logs t;
    t.ini.LOGCONNECTIONS = t.ini.LOGRAS = t.ini.LOGCOM = t.ini.LOGCAPI = t.ini.LOGVermittla = true;
    {
        // The inner block closes this stream, so "alt" is on disk before the log opens the same
        // file.
        std::ofstream old(t.file(LogKind::COM), std::ios::binary);
        old << "alt\r\n";
    }
    t.logs.OpenConnectsLog();
    t.logs.OpenRASLog();
    t.logs.OpenCOMLog();
    t.logs.OpenCAPILog();
    t.logs.OpenVermittlaLog();
    t.logs.WriteConnectsLog(connection());
    t.logs.WriteRASLog("ras");
    t.logs.WriteCOMLog("com");
    // The empty text makes the line fall back to the command bytes 0x41 and 0x80.
    t.logs.WriteCAPILog("", 0x41, 0x80);
    t.logs.WriteVermittlaLog("vermittla");
    t.logs.CloseAll();
    EXPECT_EQ(t.read(LogKind::COM), "alt\r\n03/07/2005 14:05:09 - com\r\n03/07/2005 14:05:09 - Logdatei geschlossen\r\n");
    EXPECT_EQ(t.read(LogKind::CAPI), "03/07/2005 14:05:09 - Message: cmd: 0x41 subcmd: 0x80\r\n"
                                     "03/07/2005 14:05:09 - Logdatei geschlossen\r\n");
    // Position 0 means that the file begins with the line, so opening a log writes no heading of
    // its own.
    EXPECT_EQ(t.read(LogKind::RAS).find("03/07/2005 14:05:09 - ras\r\n"), 0u);
    EXPECT_EQ(t.read(LogKind::Vermittla).find("03/07/2005 14:05:09 - vermittla\r\n"), 0u);
    // The connections log writes no closing line.
    EXPECT_EQ(t.read(LogKind::Connects), "03/07/2005 14:05:09 - " + ConnectionLogText(connection(), t.tools) + "\r\n");
}

TEST(DiagnosticLogs, ReadOnlyLogIsMadeWritable) {
    Logs t;
    t.ini.LOGCOM = true;
    {
        std::ofstream old(t.file(LogKind::COM), std::ios::binary);
        old << "alt\r\n";
    }
    // Takes the write permission away from owner, group and others. OpenCOMLog has to restore it,
    // and must keep the old content too.
    fs::permissions(t.file(LogKind::COM), fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    t.logs.OpenCOMLog();
    t.logs.WriteCOMLog("neu");
    t.logs.CloseCOMLog();
    // rfind with position 0 is a test for "starts with"; the closing line that follows is not
    // compared.
    EXPECT_EQ(t.read(LogKind::COM).rfind("alt\r\n03/07/2005 14:05:09 - neu\r\n", 0), 0u);
}

TEST(DiagnosticLogs, LogThatCannotBeOpenedIsReportedOnceAndStaysOff) {
    Logs t;
    t.ini.LOGTAPI = t.ini.LOGCOM = true;
    // The expected message is registered before the failing call, because it is shown from inside
    // OpenTAPILog.
    t.messages.expect("Fehler beim Öffnen von " + t.file(LogKind::TAPI).string() +
                      ": zu viele geöffnete Dateien.\nDie Protokollierung in diese Datei bleibt");
    {
        // The shortage lasts as long as this object. It has to end with the block, since the COM
        // log further down needs a descriptor to open.
        const NoFreeDescriptors none;
        ASSERT_TRUE(none.Active());
        t.logs.OpenTAPILog();
    }
    EXPECT_TRUE(t.messages.done());
    EXPECT_EQ(t.messages.shown.at(0).caption, "Zugriffsfehler");
    EXPECT_EQ(t.messages.shown.at(0).kind, mkFehler);
    // Off is more than not open: a failed log stays off, so the second OpenTAPILog creates no file
    // although descriptors are free again.
    EXPECT_TRUE(t.logs.IsOff(LogKind::TAPI));
    EXPECT_FALSE(t.logs.IsOpen(LogKind::TAPI));

    // The configuration reopens every log: no second message, the log stays off, the others work.
    t.logs.OpenTAPILog();
    t.logs.WriteTAPILog("x");
    t.logs.OpenCOMLog();
    t.logs.WriteCOMLog("com");
    t.logs.CloseAll();
    EXPECT_EQ(t.messages.shown.size(), 1u);
    EXPECT_FALSE(fs::exists(t.file(LogKind::TAPI)));
    // The stamp has 19 characters and " - " three, so the text of the first line starts at
    // position 22.
    EXPECT_EQ(t.read(LogKind::COM).find("com"), 22u);
}

// A folder at a log's name is refused as a planted link is (told once at the start, with the data
// files): the log stays off without another word, and the folder stays.
TEST(DiagnosticLogs, AFolderAtALogsNameKeepsTheLogOffWithoutAWord) {
    Logs t;
    t.ini.LOGTAPI = true;
    // Creates a folder under the very name the log would use, so opening it as a file cannot work.
    // Unlike a lack of descriptors, this must show no message.
    fs::create_directories(t.file(LogKind::TAPI));
    t.logs.OpenTAPILog();
    t.logs.WriteTAPILog("x");
    t.logs.CloseAll();
    EXPECT_TRUE(t.messages.shown.empty());
    EXPECT_TRUE(t.logs.IsOff(LogKind::TAPI));
    EXPECT_TRUE(fs::is_directory(t.file(LogKind::TAPI)));
}
