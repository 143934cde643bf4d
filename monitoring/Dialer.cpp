/*
 * Runs one dial of an entry over NetworkManager, pppd or another service and reports it as
 * DialNotice values. Dial answers at once, with an error or with state 2; later results go to
 * OnNotify, which therefore has to be set before they arrive. For NetworkManager the activation
 * answer gives a path, after which the StateChanged signal and one read of the state both feed
 * stateChanged. For pppd a one-second timer calls Poll, which compares the link with the last
 * state told. MakeDialer picks the class by the service's dynamic type.
 */
#include "monitoring/Dialer.h"

#include "monitoring/PeerText.h"
#include "monitoring/RASMessages.h"
#include "monitoring/SystemDialUp.h"
#include "monitoring/TNetworkManagerDialUp.h"
#include "monitoring/TPppdDialUp.h"
#include "platform/qt/QtText.h"
#include "platform/qt/TMyTimer32.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>

namespace kalmora {

namespace {
const QString kService = QStringLiteral("org.freedesktop.NetworkManager");
const QString kIfaceActive = QStringLiteral("org.freedesktop.NetworkManager.Connection.Active");
} // namespace

// Reasons above 14 share the default text. stateChanged asks only for reasons above 1, so the
// texts of 0 and 1 do not appear in its notices.
std::string NetworkManagerReasonText(std::uint32_t reason) {
    switch (reason) {
    case 0: return "Unbekannter Grund.";
    case 1: return "Kein Grund angegeben.";
    case 2: return "Die Verbindung wurde vom Benutzer getrennt.";
    case 3: return "Das Gerät der Verbindung wurde getrennt.";
    case 4: return "Der Dienst der Verbindung wurde beendet.";
    case 5: return "Die IP-Konfiguration ist ungültig.";
    case 6: return "Zeitüberschreitung beim Aufbau der Verbindung.";
    case 7: return "Zeitüberschreitung beim Start des Dienstes der Verbindung.";
    case 8: return "Der Dienst der Verbindung konnte nicht gestartet werden.";
    case 9: return "Benutzername oder Kennwort fehlen.";
    case 10: return "Die Anmeldung ist fehlgeschlagen.";
    case 11: return "Die Verbindung wurde gelöscht.";
    case 12: return "Eine Verbindung, von der diese abhängt, ist fehlgeschlagen.";
    case 13: return "Das Gerät konnte nicht eingerichtet werden.";
    case 14: return "Das Gerät wurde entfernt.";
    default: return "Unbekannter Fehler.";
    }
}

// ---- NetworkManager ------------------------------------------------------------------------

TNetworkManagerDialer::TNetworkManagerDialer(TNetworkManagerDialUp& nm) : nm_(nm) {}

// Pending answers need no cancelling here: alive_ goes with the members, and each callback tests
// it before it touches the dialer.
TNetworkManagerDialer::~TNetworkManagerDialer() {
    OnNotify = nullptr;
    unsubscribe();
}

void TNetworkManagerDialer::unsubscribe() {
    // An empty path means that nothing is subscribed, since the path is set in the same step as
    // the subscription.
    if (active_.isEmpty()) return;
    nm_.Bus().disconnect(kService, active_, kIfaceActive, QStringLiteral("StateChanged"), this,
                         SLOT(stateChanged(uint, uint)));
}

DialNotice TNetworkManagerDialer::Dial(const std::string& entry, const std::string& user, const std::string& password) {
    // The old path is needed to drop the old subscription, so this comes before active_ is
    // cleared.
    unsubscribe();
    active_.clear();
    finished_ = false;
    // Each dial gets its own number, which its callbacks carry. When dial 1 is answered after dial
    // 2 began, 1 no longer equals dials_ and the answer is dropped.
    const int dial = ++dials_;
    DialNotice n;
    RASEntryProperties known;
    // Only the existence of the entry matters here; the properties read are not used further.
    if (!nm_.GetEntryProperties(entry, known)) {
        n.Error = kDialErrorNoEntry;
        n.ErrorText = "Die Verbindung wurde im Telefonbuch nicht gefunden.";
        n.State = kRasDisconnected;
        return n;
    }
    // NetworkManager's answer arrives later: the dial runs from now on, and its failure is
    // reported when the answer tells.
    nm_.ActivateEntry(entry, user, password, [this, dial, alive = std::weak_ptr<bool>(alive_)](
                                                 const QString& path, const std::string& error, bool silent) {
        // The test of alive comes first: once the dialer is gone, the short circuit keeps dials_
        // and finished_ from being read.
        if (alive.expired() || dial != dials_ || finished_) return; // a later dial, or hung up meanwhile
        if (path.isEmpty()) {
            finished_ = true;
            DialNotice n;
            // No answer in time gives 638, a failure without a text 623, and a failure with a text
            // 600.
            n.Error = silent ? kDialErrorNoAnswer : error.empty() ? kDialErrorNoEntry : kDialErrorNotStarted;
            n.ErrorText = error.empty() ? "Die Verbindung wurde im Telefonbuch nicht gefunden." : CleanPeerText(error, 256);
            if (silent) n.ErrorText += " Die Verbindung kann noch zustande kommen.";
            n.State = kRasDisconnected;
            if (OnNotify) OnNotify(n);
            return;
        }
        // The path is kept before subscribing because unsubscribe and HangUp both work from it.
        active_ = path;
        nm_.Bus().connect(kService, active_, kIfaceActive, QStringLiteral("StateChanged"), this,
                          SLOT(stateChanged(uint, uint)));
        readState(dial);
    });
    n.State = 2;
    return n;
}

void TNetworkManagerDialer::readState(int dial) {
    // A change before the subscription landed was told to nobody: the state is read once the
    // changes are followed. Only an end state counts (the changes tell the steps between).
    QDBusMessage m = QDBusMessage::createMethodCall(kService, active_, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                    QStringLiteral("Get"));
    m.setArguments({kIfaceActive, QStringLiteral("State")});
    // The call is asynchronous so that the main thread does not wait. As a child of the dialer,
    // the watcher goes with it at the latest.
    auto* watcher = new QDBusPendingCallWatcher(nm_.Bus().asyncCall(m, nm_.TimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, dial, alive = std::weak_ptr<bool>(alive_)](QDBusPendingCallWatcher* w) {
                // Released before the checks, so that every early return below frees the watcher
                // too.
                w->deleteLater();
                if (alive.expired() || dial != dials_ || finished_) return;
                const QDBusMessage r = w->reply();
                // A failed read is no failed dial: the subscription still tells the coming
                // changes.
                if (r.type() != QDBusMessage::ReplyMessage || r.arguments().isEmpty()) return;
                // Properties.Get wraps the value in a variant, hence the two steps of unpacking.
                const uint state = r.arguments().first().value<QDBusVariant>().variant().toUInt();
                // Reason 0 is passed because the property has none; an end found this way is
                // therefore reported with Error 0.
                if (state == 2 || state == 4) stateChanged(state, 0);
            });
}

// Reached by the signal and by readState; whichever brings an end state first sets finished_, and
// the other is then ignored. An end with reason 9 gives Error 9 and its text, while reasons 0 and
// 1 leave Error at 0. After "connected" the dialer reports nothing more, not even a later loss of
// the connection.
void TNetworkManagerDialer::stateChanged(uint state, uint reason) {
    if (finished_) return;
    DialNotice n;
    n.State = DialUpStateOfActiveState(state);
    if (n.State == kRasDisconnected) {
        if (state == 3) return; // deactivating: the end follows with its reason
        // Set before OnNotify runs, so that a handler which dials again keeps the fresh false that
        // Dial gives it.
        finished_ = true;
        if (reason > 1) {
            n.Error = reason;
            n.ErrorText = NetworkManagerReasonText(reason);
        }
    } else if (n.State == kRasConnected) {
        finished_ = true;
    }
    if (OnNotify) OnNotify(n);
}

void TNetworkManagerDialer::HangUp() {
    finished_ = true; // a dial whose answer is still pending is not followed when it comes
    // Without a path the activation has not been answered yet, or it failed, and there is nothing
    // to deactivate.
    if (active_.isEmpty()) return;
    nm_.DeactivateActive(active_);
}

// ---- pppd ----------------------------------------------------------------------------------

TPppdDialer::TPppdDialer(TPppdDialUp& pppd, int timeoutSeconds)
    : pppd_(pppd), timeoutSeconds_(timeoutSeconds), timer_(std::make_unique<TMyTimer32>()) {
    timer_->SetEnabled(false);
    // One look a second makes waited_ a count of seconds, comparable with timeoutSeconds_.
    timer_->SetInterval(1000);
    timer_->SetOnTimer([this](TMyTimer32*) { Poll(); });
}

TPppdDialer::~TPppdDialer() {
    OnNotify = nullptr;
    timer_->SetEnabled(false);
}

void TPppdDialer::notify(std::uint32_t state, std::uint32_t error, const std::string& text) {
    // The timer stops at an end state before OnNotify is called. Stopping it afterwards would also
    // stop the timer of a new dial begun by the handler.
    if (state == kRasConnected || state == kRasDisconnected) timer_->SetEnabled(false);
    lastState_ = state;
    if (OnNotify) OnNotify(DialNotice{state, error, text});
}

DialNotice TPppdDialer::Dial(const std::string& entry, const std::string&, const std::string&) {
    timer_->SetEnabled(false);
    entry_ = entry;
    handle_ = 0;
    // Starts as the state that Dial returns, so Poll reports only what differs from it.
    lastState_ = 2;
    waited_ = 0;
    seen_ = false;
    // The timer is still off here, so a failed start brings no timeout notice later.
    if (!pppd_.Dial(entry)) return DialNotice{kRasDisconnected, kDialErrorNoEntry, "Die Verbindung wurde nicht gefunden oder \"pon\" konnte nicht gestartet werden."};
    timer_->SetEnabled(true);
    return DialNotice{2, 0, {}};
}

void TPppdDialer::Poll() {
    // Poll is public and may run before the first Dial, when there is no peer to look for.
    if (entry_.empty()) return;
    for (const TPppdDialUp::Link& l : pppd_.Links()) {
        if (l.Peer != entry_) continue;
        seen_ = true;
        handle_ = l.Index;
        const std::uint32_t state = l.Up ? kRasConnected : kRasAuthenticate;
        // A link that stays the same is looked at every second but reported once.
        if (state != lastState_) notify(state);
        return;
    }
    // Error stays 0 here: the link had appeared, so its loss is no timeout.
    if (seen_) {
        notify(kRasDisconnected); // the link came and went
        return;
    }
    // Counts only looks before a link has appeared. With the default of 90, the 90th such look
    // reports 718.
    if (++waited_ >= timeoutSeconds_)
        notify(kRasDisconnected, kDialErrorTimeout, "Zeitüberschreitung beim Aufbau der Verbindung.");
}

void TPppdDialer::HangUp() {
    // With the timer off, hanging up brings no notice of its own.
    timer_->SetEnabled(false);
    // A pppd that has no link yet is ended too, so that the next attempt does not start a second one.
    if (!entry_.empty()) pppd_.HangUpPeer(entry_);
    handle_ = 0;
}

// ---- any other service ----------------------------------------------------------------------

DialNotice TServiceDialer::Dial(const std::string& entry, const std::string&, const std::string&) {
    if (!service_.Dial(entry))
        return DialNotice{kRasDisconnected, kDialErrorNotStarted, "Die Verbindung konnte nicht gestartet werden."};
    return DialNotice{2, 0, {}};
}

// The dialer keeps a reference to the service, which must outlive it. A choice is resolved once: a
// dialer already made stays with its service when the choice changes.
std::unique_ptr<IDialer> MakeDialer(IDialUpService& service) {
    // The program's choice dials with the service it uses now.
    if (auto* choice = dynamic_cast<TDialUpChoice*>(&service); choice && choice->Current())
        return MakeDialer(*choice->Current());
    if (auto* nm = dynamic_cast<TNetworkManagerDialUp*>(&service)) return std::make_unique<TNetworkManagerDialer>(*nm);
    if (auto* pppd = dynamic_cast<TPppdDialUp*>(&service)) return std::make_unique<TPppdDialer>(*pppd);
    return std::make_unique<TServiceDialer>(service);
}

} // namespace kalmora
