#include "shell/road/MonitorChoice.h"

#include <algorithm>

#include "shell/main/AppIdentity.h"

namespace kalmora {

const char* const kSerialSwitchOnNT = "Der Kommandozeilenparameter /UseCom:X kann unter Windows NT nicht verwendet werden!";
const char* const kCapiRasUnavailable =
    "Die Überwachung der CAPI- und/oder RAS-Schnittstelle ist nicht möglich, da die benötigten Dateien nicht "
    "geladen werden konnten.\rVerwende Überwachung der TAPI-Schnittstelle.\rÖffnen Sie den Dialog "
    "\"Programmkonfiguration\" und klicken Sie auf \"Speichern\".";

namespace {
// Telephony without a line device never ends the program: the hub when it has a source, else
// no monitoring; the next start chooses again.
void withoutTapi(const MonitorChoiceInput& in, MonitorChoice& out) {
    out.tapiMissing = true;
    out.TAPISTART = false;
    out.tapiSubmenuEnabled = false;
    out.mode = in.capiRasAvailable ? MonitorMode::CapiRas : MonitorMode::None;
}
} // namespace

MonitorChoice ChooseMonitor(const MonitorChoiceInput& in) {
    MonitorChoice out;
    out.CAPIRASSTART = in.CAPIRASSTART;
    out.TAPISTART = in.TAPISTART;
    bool switchSerial = in.switchSerial;
    bool switchCapiRas = in.switchCapiRas;
    int port = in.switchPort;

    // 1. The serial-port switch is refused on this platform profile.
    if (in.isNT) {
        out.serialActionEnabled = false;
        if (switchSerial) {
            out.messages.push_back({kSerialSwitchOnNT, ""});
            switchSerial = false;
        }
    }
    // 2. The start values choose the serial port when no other mode is set.
    bool serialChosen = switchSerial;
    if (!switchSerial && !switchCapiRas) {
        if (!in.TAPISTART && !in.CAPIRASSTART && !in.VermittlaStart && !in.NoMonitoring) {
            serialChosen = true;
            port = in.comPort == 0 ? 1 : in.comPort;
        }
    }
    // 3. CAPI/RAS only when the hub has a source.
    out.capiRasActionEnabled = in.capiRasAvailable;
    if (!in.capiRasAvailable) {
        bool dropSwitch = switchCapiRas;
        bool dropStart = out.CAPIRASSTART && !switchSerial && !in.switchTapi;
        if (dropSwitch || dropStart) out.messages.push_back({kCapiRasUnavailable, ""});
        switchCapiRas = false;
        if (dropStart) {
            out.CAPIRASSTART = false;
            out.TAPISTART = true;
        }
    }
    // 5. The serial port, falling back to telephony, then to CAPI/RAS.
    if (serialChosen) {
        bool present = std::find(in.presentPorts.begin(), in.presentPorts.end(), port) != in.presentPorts.end();
        if (!present) {
            out.messages.push_back({"Die COM-Schnittstelle COM " + std::to_string(port) +
                                        " ist in Ihrem System nicht (mehr) verfügbar. Verwende Überwachung der "
                                        "TAPI-Schnittstelle.",
                                    "Fehlerhafte COM-Schnittstelle"});
            if (in.tapiUsable) {
                out.mode = MonitorMode::Tapi;
            } else {
                withoutTapi(in, out);
            }
        } else {
            out.mode = MonitorMode::Serial;
            out.port = port;
            out.tapiSubmenuEnabled = false;
        }
        return out;
    }
    // 6. No monitoring, the remote server or CAPI/RAS, unless telephony was asked for.
    if ((out.CAPIRASSTART || in.VermittlaStart || in.NoMonitoring || switchCapiRas) && !in.switchTapi) {
        out.tapiSubmenuEnabled = false;
        if (in.NoMonitoring)
            out.mode = MonitorMode::None;
        else if (in.VermittlaStart)
            out.mode = MonitorMode::Remote;
        else
            out.mode = MonitorMode::CapiRas;
        return out;
    }
    // 7. Telephony.
    if (in.tapiUsable)
        out.mode = MonitorMode::Tapi;
    else
        withoutTapi(in, out);
    return out;
}

} // namespace kalmora
