#pragma once
// Requests of other programs on the per-user request socket, one line per message and the
// answer on the same connection:
//   "7FFD 16"   status query        -> "7FFD 17" idle, "7FFD 18" busy (metering or starting)
//   "7FFD 32"   end request         -> "7FFD 33" the program ends, "7FFD 34" refused
//   "7FFC"      ready query         -> "7FFC 1" ready, "7FFC 0" still starting
//   "7FFB"      end after the next connection -> "7FFB 1"
//   "7D00", "7D02"  the call-monitor / Gedenko add-on closed (no answer)
//   "7D05 1|0"  the traffic monitor asks for a disconnect / withdraws it (no answer)
//   "0112 7FFE" restore request of a second instance (no answer)
// The end request is answered 33 only after the close query allowed the close.

#include <QByteArray>
#include <QObject>

#include <functional>
#include <optional>

#include "shell/main/ShellContext.h"

namespace kalmora {

class ExitSequence;
class TTrayIcon95;

inline constexpr const char* kVolumetraCaption = "Trennungsanforderung Volumetra";
inline constexpr const char* kVolumetraQuestion =
    "Der Volumetra hat die Trennung der Verbindung zum Einheitenende (bei taktbezogener Abrechnung) bzw. die "
    "sofortige Trennung der Verbindung angefordert, da die eingestellte Leerlaufzeit überschritten wurde.";

class ExternalRequests : public QObject {
    Q_OBJECT
public:
    ExternalRequests(ShellContext& ctx, ExitSequence& exit);

    // Brings the window back from the tray (the restore request).
    std::function<void()> restore;
    std::function<TTrayIcon95*()> discTimeTrayIcon;
    // The traffic monitor's disconnect question (mrYes, mrNo or mrCancel); empty: a message box.
    std::function<int()> askVolumetra;
    // The call-monitor and the Gedenko add-on closed (after the menu's check mark is removed).
    std::function<void()> callMonitorClosed;
    std::function<void()> gedenkoClosed;

    // One request line; the answer to send back, or nothing.
    std::optional<QByteArray> Handle(const QByteArray& line);

    QByteArray WMRemoteStatus(int wParam);
    QByteArray WMRemoteReady();
    QByteArray WMRemoteExitAfterConnection();
    void WMRufwarteClosed();
    void WMGedenkoClosed();
    void WMVolumetraDisconnect(int wParam);
    void RestoreRequest();
    // A connection ended: the traffic monitor may ask again.
    void ConnectionEnded();

    bool VolumetraDisconnectRequested() const;
    bool VolumetraRequestDeclined() const;
    // The end-of-unit switch went off: the request and its refusal are forgotten.
    void ClearVolumetraRequest();

private:
    bool busy() const;
    void flipEndOfUnitDisconnect();

    ShellContext& ctx_;
    ExitSequence& exit_;
};

} // namespace kalmora
