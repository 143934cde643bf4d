/*
 * Turns a polled connection object into connect and disconnect reports. The timer calls Poll,
 * which compares the object's state with Connected and reports only changes. On a new connection
 * the peer's name is taken from the last record of the event file and put before the object's own
 * name. The timer runs only while the source is active, and an object that could not be created
 * never becomes active.
 */
#include "monitoring/TAVMFRITZDSL.h"

#include "monitoring/PeerText.h"
#include "platform/Paths.h"
#include "platform/qt/DateFormat.h"
#include "platform/qt/QtText.h"
#include "platform/qt/TMyTimer32.h"

#include <QDateTime>
#include <QLocale>

namespace kalmora {

std::filesystem::path FritzEventFile() { return paths::appDataDir() / "FRITZ!" / "FRIDSLEV.DBF"; }

// For "Verbindung zu 'Provider' wurde aufgebaut" the name starts at 15, the closing apostrophe is
// at 23, and the 8 characters between are returned. Apostrophes inside the name survive.
std::optional<std::string> FritzPeerOfEvent(const std::string& text) {
    static const std::string kStart = "Verbindung zu '";
    const auto start = text.find(kStart);
    const auto done = text.find("aufgebaut");
    if (start == std::string::npos || done == std::string::npos) return std::nullopt;
    const auto from = start + kStart.size();
    // The peer ends at the last apostrophe before "aufgebaut".
    const auto end = done == 0 ? std::string::npos : text.rfind('\'', done - 1);
    // An end before the start means that the only apostrophe before "aufgebaut" is the opening
    // one, or that the word comes first.
    if (end == std::string::npos || end < from) return std::nullopt;
    return text.substr(from, end - from);
}

namespace {
std::string shortDateTime(double days) {
    const QDateTime base(QDate(1899, 12, 30), QTime(0, 0));
    // The half millisecond rounds away from zero before the cast cuts off the fraction. 1.5 days
    // give 129600000 ms, noon on 31 December 1899.
    const QDateTime t = base.addMSecs(static_cast<qint64>(days * 86400000.0 + (days >= 0 ? 0.5 : -0.5)));
    return fromQ(ShortDateTimeText(t));
}
} // namespace

TAVMFRITZDSL::TAVMFRITZDSL(std::unique_ptr<IIPConnection> connection, std::filesystem::path eventFile)
    : connection_(connection ? std::move(connection) : std::make_unique<NoIPConnection>()),
      eventFile_(std::move(eventFile)), timer_(std::make_unique<TMyTimer32>()) {
    timer_->SetEnabled(false);
    timer_->SetInterval(static_cast<std::uint32_t>(Interval));
    timer_->SetOnTimer([this](TMyTimer32*) { Poll(); });
    try {
        Available = connection_->Create();
    } catch (...) {
        Available = false;
    }
}

TAVMFRITZDSL::~TAVMFRITZDSL() {
    // The callbacks go first, because SetActive(false) would otherwise report the end of a held
    // connection during destruction.
    OnConnect = nullptr;
    OnDisconnect = nullptr;
    SetActive(false);
    timer_->SetEnabled(false);
    events_.Close();
}

void TAVMFRITZDSL::SetActive(bool value) {
    if (!Available || value == active_) return;
    active_ = value;
    timer_->SetEnabled(value);
    if (!value && Connected) {
        Connected = false;
        if (OnDisconnect) OnDisconnect();
    }
}

void TAVMFRITZDSL::Poll() {
    // Stopped for the length of the poll, so a slow call or a callback that runs an event loop
    // cannot start a second one.
    timer_->SetEnabled(false);
    try {
        const int state = connection_->State();
        if (state == 0) {
            try {
                connection_->Reconnect();
                connection_->Refresh();
            } catch (...) {
            }
        }
        // Online is asked only in state 1. States other than 0 and 1 leave Connected as it is, and
        // a successful Reconnect shows only at the next poll, since state is not read again.
        const int online = state == 1 ? connection_->Online() : 0;
        if ((state == 0 && Connected) || (state == 1 && Connected && online != 1)) {
            Connected = false;
            if (OnDisconnect) OnDisconnect();
        } else if (state == 1 && !Connected && online == 1) {
            Connected = true;
            std::error_code ec;
            if (std::filesystem::exists(eventFile_, ec)) {
                IP = connection_->IP();
                const std::string objectName = connection_->Name();
                Name = objectName;
                ConnectedSince = connection_->ConnectedSince();
                ConnectedSinceText = shortDateTime(ConnectedSince);
                try {
                    events_.Close();
                    if (events_.Open(eventFile_)) {
                        const auto text = events_.LastRecordText("MELDUNG");
                        if (text) {
                            const auto peer = FritzPeerOfEvent(*text);
                            if (peer) Name = CleanPeerText(*peer, 260) + " über " + Name;
                        }
                    }
                    if (Name != objectName && OnConnect)
                        OnConnect(Name, IP, connection_->DNS1(), connection_->DNS2());
                } catch (...) {
                }
            }
        }
    } catch (...) {
    }
    // Follows active_ instead of simply restarting, so a callback that switched the source off
    // keeps it off.
    timer_->SetEnabled(active_);
}

} // namespace kalmora
