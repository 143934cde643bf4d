/*
 * Turns a request line from another program into an action and, for some messages, an answer.
 * Handle checks the line's form and calls the matching WM method; a malformed or unknown line gets
 * no answer. The flags lie in the main window's state, shared with the metering, while effects
 * outside it go through the links and the exit sequence. ConnectionEnded must follow each
 * connection, or a declined disconnect request would stay declined for the next one.
 */
#include "shell/assembly/ExternalRequests.h"

#include <QAction>
#include <QTimer>

#include "components/TTrayIcon95.h"
#include "settings/Services.h"
#include "settings/TIniEntries.h"
#include "shell/main/ActionRegistry.h"
#include "shell/commands/ExitSequence.h"
#include "shell/main/MainState.h"
#include "shell/main/TMain.h"

namespace kalmora {

ExternalRequests::ExternalRequests(ShellContext& ctx, ExitSequence& exit, IExternalRequestLinks& links)
    : ctx_(ctx), exit_(exit), links_(links) {}

bool ExternalRequests::busy() const { return ctx_.state.Metering || ctx_.state.StartingUp; }

std::optional<QByteArray> ExternalRequests::Handle(const QByteArray& line) {
    // Surrounding blanks go, inner runs shrink to one and case is ignored, so "  7ffd   16"
    // becomes "7FFD" and "16". A missing part reads as an empty array.
    const QList<QByteArray> parts = line.simplified().toUpper().split(' ');
    const QByteArray& msg = parts.value(0);
    const QByteArray arg = parts.value(1);
    if (parts.size() > 2) return std::nullopt;
    if (msg == "7FFD") {
        bool ok = false;
        const int wParam = arg.toInt(&ok);
        // A missing or non-numeric argument gets no answer, and neither does a number other than
        // 16 and 32, for which WMRemoteStatus returns an empty array.
        if (!ok) return std::nullopt;
        QByteArray answer = WMRemoteStatus(wParam);
        if (answer.isEmpty()) return std::nullopt;
        return QByteArray("7FFD ") + answer;
    }
    // Messages that take no argument are dropped when one is given: "7D00 1" does nothing. 7FFD
    // has already returned above.
    if (!arg.isEmpty() && msg != "7D05" && msg != "0112") return std::nullopt;
    if (msg == "7FFC") return QByteArray("7FFC ") + WMRemoteReady();
    if (msg == "7FFB") return QByteArray("7FFB ") + WMRemoteExitAfterConnection();
    if (msg == "7D00") WMRufwarteClosed();
    else if (msg == "7D02") WMGedenkoClosed();
    else if (msg == "7D05" && (arg == "1" || arg == "0")) WMVolumetraDisconnect(arg.toInt());
    else if (msg == "0112" && arg == "7FFE") RestoreRequest();
    return std::nullopt;
}

// For an end request the close query runs last, only when the program is idle and not already
// ended. While metering, "7FFD 32" is therefore answered 34 without any query.
QByteArray ExternalRequests::WMRemoteStatus(int wParam) {
    if (wParam == 16) return busy() ? "18" : "17";
    if (wParam != 32) return {};
    // The asking program hears "accepted" only once the close query has allowed the close.
    if (busy() || exit_.Ended() || !exit_.MainOnCloseQuery()) return "34";
    // The answer goes out first; the program ends from the event loop.
    QTimer::singleShot(0, &ctx_.main, [this] { exit_.CloseAccepted(); });
    return "33";
}

// Metering does not count here: a program that meters is busy for the status query but ready for
// this one.
QByteArray ExternalRequests::WMRemoteReady() { return ctx_.state.StartingUp ? "0" : "1"; }

// Only the flag is set; nothing ends here.
QByteArray ExternalRequests::WMRemoteExitAfterConnection() {
    ctx_.state.ExitAfterConnection = true;
    return "1";
}

void ExternalRequests::WMRufwarteClosed() {
    if (QAction* a = ctx_.actions.action("KalmoraCAPI20Anrufmonitor")) a->setChecked(false);
    links_.CallMonitorClosed();
}

void ExternalRequests::WMGedenkoClosed() {
    if (QAction* a = ctx_.actions.action("KalmoraGedenko")) a->setChecked(false);
    links_.GedenkoClosed();
}

void ExternalRequests::flipEndOfUnitDisconnect() {
    QAction* a = ctx_.actions.action("AutoDisconnectEndUnit1");
    if (!a || !a->isEnabled()) return;
    // The switch is toggled, not set, so a second call undoes the first. A missing or disabled
    // action was left alone above, together with its icon.
    a->setChecked(!a->isChecked());
    if (TTrayIcon95* icon = links_.DiscTimeTrayIcon())
        icon->SetAnimate(a->isChecked() && ctx_.ini.DialUp.AutoDisconnectTrayIconEnabled);
}

// The request lives in the main window's state, where the metering tick reads it.
bool ExternalRequests::VolumetraDisconnectRequested() const { return ctx_.state.VolumetraDisconnectRequested; }
bool ExternalRequests::VolumetraRequestDeclined() const { return ctx_.state.VolumetraRequestDeclined; }
void ExternalRequests::ClearVolumetraRequest() {
    ctx_.state.VolumetraDisconnectRequested = false;
    ctx_.state.VolumetraRequestDeclined = false;
}

void ExternalRequests::WMVolumetraDisconnect(int wParam) {
    // A request counts only while a connection is metered and no longer being set up.
    if (ctx_.state.StartingUp || !ctx_.state.Metering || ctx_.state.ConnectionStarting) return;
    bool& requested = ctx_.state.VolumetraDisconnectRequested;
    bool& declined = ctx_.state.VolumetraRequestDeclined;
    if (wParam == 1) {
        if (requested || declined) return;
        // Set before the question, so that a further request arriving while it is open returns at
        // once and opens no second one.
        requested = true;
        const int answer = links_.AskVolumetra();
        // Yes leaves the request set, so repeated requests ask nothing until it is cleared. No
        // clears it, and the next request asks again.
        if (answer == mrYes) {
            flipEndOfUnitDisconnect();
        } else if (answer == mrNo) {
            requested = false;
        } else {
            // "Nicht erneut fragen": no more requests during this connection.
            declined = true;
            requested = false;
        }
    } else if (wParam == 0) {
        requested = false;
        flipEndOfUnitDisconnect();
    }
}

bool RestoreRequestAllowed(const ShellContext& ctx) { return !ctx.state.StartingUp && ctx.ini.TrayiconVisible; }

void ExternalRequests::RestoreRequest() {
    if (RestoreRequestAllowed(ctx_)) links_.RestoreFromTray();
}

void ExternalRequests::ConnectionEnded() { ClearVolumetraRequest(); }

} // namespace kalmora
