// The connections log line made from a stored connection record, as the file layer hands it over.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "engine/ConnectionRecord.h"
#include "settings/LogFiles.h"
#include "settings/THelpToolsClass.h"
#include "settings/TIniEntries.h"
#include "support/Fakes.h"
#include "support/TempDirs.h"

using namespace kalmora;
using namespace kalmora::test;

// Builds a connection record through its view, writes it to the connections log under a fixed
// clock and compares the file byte for byte.
TEST(ConnectsLog, LineFromTheConnectionRecord) {
    TempDirs dirs;
    TIniEntries ini;
    ini.LOGCONNECTIONS = true;
    ini.ExtendedCfg.USERDEFDATAPATH = dirs.data.string();
    THelpToolsClass tools(ini, {});
    FixedClock clock;
    clock.t = {2005, 3, 7, 0, 10, 1};

    TConnectionRecord rec{};
    ConnView c(rec);
    c.SetUserName("Jürgen");
    // Starts at 23:50 and ends at 00:10 the next day, so the duration has to come out as 20
    // minutes across midnight.
    c.SetStart(23 * 3600 + 50 * 60);
    c.SetEnd(10 * 60);
    c.SetMedium("Digitale Daten");
    c.SetZoneName("Deutschland");
    c.SetBandLabel("Freizeit");
    c.SetCharge(0.36);
    c.SetProviderCharge(0.0);

    TDiagnosticLogs logs(tools, &clock);
    logs.OpenConnectsLog();
    logs.WriteConnectsLog(ConnectionLogViewOf(ConstConnView(rec)));
    logs.CloseConnectsLog();

    // Read only after the log is closed, and in binary so that the line end is compared unchanged.
    std::ifstream in(dirs.data / "Connects.log", std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    // 6 letters and 34 spaces fill 40 columns; the ü counts as one though it takes two bytes in
    // UTF-8.
    EXPECT_EQ(ss.str(), "03/07/2005 00:10:01 - Jürgen" + std::string(34, ' ') +
                            " 23:50:00 - 00:10:00 Uhr 00:20:00h Digitale Daten       Deutschland Freizeit 0,36 € 0,00 €\r\n");
}
