/*
 * Maps a dial-up state number to its German display text with a single switch that overwrites the
 * caller's string only on a match. Nothing is returned, so a caller that reuses one string still
 * holds the previous state's text after a number without a case, such as 6.
 */
#include "monitoring/RASMessages.h"

namespace kalmora {

void RASStateText(std::int32_t state, std::string& text) {
    switch (state) {
    case 0: text = "Öffne Anschluss..."; break;
    case 1: text = "Anschluss geöffnet."; break;
    case 2: text = "Verbinde mit Gerät..."; break;
    case 3: text = "Verbindung mit Gerät hergestellt."; break;
    case 4: text = "Alle Geräte angeschlossen."; break;
    case 5: text = "Anmeldung..."; break;
    case 7: text = "Wiederhole Anmeldung..."; break;
    case 14: text = "Anmeldung erfolgreich."; break;
    case 16: text = "Warte auf Modemreset..."; break;
    case 17: text = "Warte auf Rückruf..."; break;
    case 19: text = "Beginne Anmeldung..."; break;
    case 20: text = "Rückruf abgeschlossen."; break;
    case 21: text = "Netzwerk Login..."; break;
    case 600: text = "Unbekannter Zustand."; break;
    case 4096: text = "Verbindung unterbrochen."; break;
    case 4097: text = "Wiederhole Anmeldung..."; break;
    case 4099: text = "Passwort bereits abgelaufen."; break;
    // 8193 is kRasDisconnected (0x2001); its neighbour 8192, kRasConnected, falls through to
    // default.
    case 8193: text = "Verbindung beendet."; break;
    case kRasStateHandleInvalid: text = "Verbindungshandle wurde aus unbekannten Grund für ungültig erklärt!"; break;
    default: break;
    }
}

} // namespace kalmora
