#include <gtest/gtest.h>

#include "shell/road/MonitorChoice.h"

using namespace kalmora;

namespace {
// Switches: t = TAPI, s = serial port (COM2), c = CAPI/RAS. Start values: T = TAPISTART,
// C = CAPIRASSTART, V = VermittlaStart, N = NoMonitoring. Machine: nt, capi, tapi, ports.
struct Case {
    const char* switches;
    const char* start;
    bool nt, capi, tapi;
    std::vector<int> ports;
    MonitorMode mode;
    int port;
    bool tapiMissing;
    std::vector<const char*> messages; // parts of the texts, in order
    bool tapiSubmenu;
};

MonitorChoiceInput inputOf(const Case& c) {
    MonitorChoiceInput in;
    std::string sw = c.switches, st = c.start;
    in.switchTapi = sw.find('t') != std::string::npos;
    in.switchSerial = sw.find('s') != std::string::npos;
    in.switchCapiRas = sw.find('c') != std::string::npos;
    in.switchPort = 2;
    in.TAPISTART = st.find('T') != std::string::npos;
    in.CAPIRASSTART = st.find('C') != std::string::npos;
    in.VermittlaStart = st.find('V') != std::string::npos;
    in.NoMonitoring = st.find('N') != std::string::npos;
    in.comPort = 0;
    in.isNT = c.nt;
    in.capiRasAvailable = c.capi;
    in.tapiUsable = c.tapi;
    in.presentPorts = c.ports;
    return in;
}
} // namespace

TEST(MonitorChoice, Table) {
    using M = MonitorMode;
    const char* capiGone = "CAPI- und/oder RAS-Schnittstelle ist nicht möglich";
    const char* comGone = "COM 1 ist in Ihrem System nicht (mehr) verfügbar";
    const char* com2Gone = "COM 2 ist in Ihrem System nicht (mehr) verfügbar";
    const char* ntSwitch = "/UseCom:X kann unter Windows NT";
    const Case cases[] = {
        // switches, start, nt, capi, tapi, ports -> mode, port, TAPI missing, messages, TAPI submenu
        {"", "C", true, true, false, {}, M::CapiRas, 0, false, {}, false},
        {"", "N", true, true, true, {}, M::None, 0, false, {}, false},
        {"", "V", true, true, true, {}, M::Remote, 0, false, {}, false},
        {"", "T", true, true, true, {}, M::Tapi, 0, false, {}, true},
        // Telephony without a line device: the hub, or no monitoring; the program goes on.
        {"", "T", true, true, false, {}, M::CapiRas, 0, true, {}, false},
        {"t", "T", true, false, false, {}, M::None, 0, true, {}, false},
        // CAPI/RAS wanted but not there: telephony instead, or nothing at all.
        {"", "C", true, false, true, {}, M::Tapi, 0, false, {capiGone}, true},
        {"", "C", true, false, false, {}, M::None, 0, true, {capiGone}, false},
        {"c", "", true, false, true, {}, M::Tapi, 0, false, {capiGone}, true},
        // The TAPI switch wins over the start values but not over a serial port chosen by them.
        {"t", "C", true, true, true, {}, M::Tapi, 0, false, {}, true},
        {"t", "N", true, true, true, {}, M::Tapi, 0, false, {}, true},
        {"t", "", true, true, true, {1}, M::Serial, 1, false, {}, false},
        // No start value: the serial port (COM-PORT 0 counts as 1) with its fall-backs.
        {"", "", true, true, true, {1}, M::Serial, 1, false, {}, false},
        {"", "", true, true, true, {}, M::Tapi, 0, false, {comGone}, true},
        {"", "", true, true, false, {}, M::CapiRas, 0, true, {comGone}, false},
        {"", "", true, false, false, {}, M::None, 0, true, {comGone}, false},
        // The serial-port switch is refused on the NT profile, accepted elsewhere.
        {"s", "C", true, true, true, {2}, M::CapiRas, 0, false, {ntSwitch}, false},
        {"s", "C", false, true, true, {2}, M::Serial, 2, false, {}, false},
        {"s", "C", false, true, true, {}, M::Tapi, 0, false, {com2Gone}, true},
        // The CAPI/RAS switch wins over the telephony start value.
        {"c", "T", true, true, true, {}, M::CapiRas, 0, false, {}, false},
    };
    int row = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE("row " + std::to_string(row++) + " switches '" + c.switches + "' start '" + c.start + "'");
        MonitorChoice out = ChooseMonitor(inputOf(c));
        EXPECT_EQ(out.tapiMissing, c.tapiMissing);
        EXPECT_EQ(out.mode, c.mode);
        if (c.mode == M::Serial) {
            EXPECT_EQ(out.port, c.port);
        }
        ASSERT_EQ(out.messages.size(), c.messages.size());
        for (std::size_t i = 0; i < c.messages.size(); ++i)
            EXPECT_NE(out.messages[i].text.find(c.messages[i]), std::string::npos) << out.messages[i].text;
        EXPECT_EQ(out.tapiSubmenuEnabled, c.tapiSubmenu);
        EXPECT_EQ(out.serialActionEnabled, !c.nt);
        EXPECT_EQ(out.capiRasActionEnabled, c.capi);
    }
}

TEST(MonitorChoice, CapiRasMissingSwitchesTheStartValuesToTelephony) {
    MonitorChoiceInput in;
    in.CAPIRASSTART = true;
    in.tapiUsable = true;
    MonitorChoice out = ChooseMonitor(in);
    EXPECT_FALSE(out.CAPIRASSTART);
    EXPECT_TRUE(out.TAPISTART);
    EXPECT_EQ(out.messages.front().caption, "");
    in.capiRasAvailable = false;
    in.CAPIRASSTART = false;
    in.presentPorts = {};
    in.tapiUsable = false;
    out = ChooseMonitor(in); // serial chosen, absent, nothing else: no monitoring, no end
    ASSERT_EQ(out.messages.size(), 1u);
    EXPECT_EQ(out.messages[0].caption, "Fehlerhafte COM-Schnittstelle");
    EXPECT_EQ(out.mode, MonitorMode::None);
    EXPECT_TRUE(out.tapiMissing);
}
