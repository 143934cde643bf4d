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

#include <optional>

#include "shell/main/ShellContext.h"

namespace kalmora {

class ExitSequence;
class TTrayIcon95;

inline constexpr const char* kVolumetraCaption = "Trennungsanforderung Volumetra";
inline constexpr const char* kVolumetraQuestion =
    "Der Volumetra hat die Trennung der Verbindung zum Einheitenende (bei taktbezogener Abrechnung) bzw. die "
    "sofortige Trennung der Verbindung angefordert, da die eingestellte Leerlaufzeit überschritten wurde.";

// Whether a second instance's restore request brings the main window back: not while the
// program starts, and not while the tray icon is switched off. Both ways the request comes
// (the second start's "RESTORE" and the line "0112 7FFE") take this rule.
bool RestoreRequestAllowed(const ShellContext& ctx);

// What the requests reach in the rest of the program; implemented once by the shell.
class IExternalRequestLinks {
public:
    virtual ~IExternalRequestLinks() = default;
    // Brings the window back from the tray (the restore request).
    virtual void RestoreFromTray() = 0;    // The tray icon of the automatic disconnect (null while there is none).
    virtual TTrayIcon95* DiscTimeTrayIcon() = 0;
    // The traffic monitor's disconnect question: mrYes, mrNo or mrCancel ("Nicht erneut fragen").
    virtual int AskVolumetra() = 0;
    // The call-monitor and the Gedenko add-on closed (after the menu's check mark is removed).
    virtual void CallMonitorClosed() = 0;
    virtual void GedenkoClosed() = 0;
};

class ExternalRequests : public QObject {
    Q_OBJECT
public:
    ExternalRequests(ShellContext& ctx, ExitSequence& exit, IExternalRequestLinks& links);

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
    IExternalRequestLinks& links_;
};

} // namespace kalmora
