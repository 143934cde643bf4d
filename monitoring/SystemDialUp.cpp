#include "monitoring/SystemDialUp.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>
#include <QObject>
#include <QTimer>

#include <algorithm>
#include <utility>

#include "monitoring/TNetworkManagerDialUp.h"
#include "platform/Clock.h"
#include "platform/qt/SystemBus.h"

namespace kalmora {

namespace {

const QString kService = QStringLiteral("org.freedesktop.NetworkManager");

} // namespace

TDialUpChoice::TDialUpChoice(QDBusConnection bus, Maker makeNetworkManager, std::unique_ptr<IDialUpService> fallBack)
    : bus_(std::move(bus)), makeNetworkManager_(std::move(makeNetworkManager)), fallBack_(std::move(fallBack)),
      events_(std::make_unique<QObject>()), retry_(new QTimer(events_.get())) {
    // A timer of its own rather than a single-shot one: a step still due when the choice goes is
    // dropped with it.
    retry_->setSingleShot(true);
    QObject::connect(retry_, &QTimer::timeout, events_.get(), [this] {
        if (retryStep_) (this->*retryStep_)();
    });
    if (fallBack_ && fallBack_->Usable()) current_ = fallBack_.get();
    if (!makeNetworkManager_ || !bus_.isConnected()) return;
    // Whether NetworkManager answers is asked without waiting: the fall-back serves until it does,
    // once the first question has had its answer or its silence.
    waiting_ = choosing_ = true;
    auto* names = new QDBusServiceWatcher(kService, bus_, QDBusServiceWatcher::WatchForRegistration, events_.get());
    QObject::connect(names, &QDBusServiceWatcher::serviceRegistered, events_.get(), [this] {
        // A question under way may have been answered before the name appeared: ask again.
        askAgain_ = probing_;
        probe();
    });
    probe();
}

TDialUpChoice::~TDialUpChoice() { events_.reset(); }

void TDialUpChoice::probe() {
    if (!waiting_ || probing_ || arrived_) return;
    probing_ = true;
    QDBusMessage m = QDBusMessage::createMethodCall(kService, QStringLiteral("/org/freedesktop/NetworkManager"),
                                                    QStringLiteral("org.freedesktop.DBus.Properties"),
                                                    QStringLiteral("Get"));
    m.setArguments({QStringLiteral("org.freedesktop.NetworkManager"), QStringLiteral("Version")});
    auto* pending = new QDBusPendingCallWatcher(bus_.asyncCall(m, ProbeTimeoutMs), events_.get());
    QObject::connect(pending, &QDBusPendingCallWatcher::finished, events_.get(), [this](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        probing_ = false;
        if (!w->isError()) return answered();
        choosing_ = false; // the fall-back serves
        // Silent: asked again at once. Not on the bus: its name's arrival asks again.
        if (DBusUnanswered(w->error()) || std::exchange(askAgain_, false)) probe();
    });
}

void TDialUpChoice::answered() {
    auto service = makeNetworkManager_();
    if (!service) return later(&TDialUpChoice::probe);
    arrived_ = std::move(service);
    arrivedKnown_ = false;
    // The new service asks on its own whether it answers; it takes over once it knows.
    DialUpNotices known;
    known.UsableKnown = [this] {
        arrivedKnown_ = true;
        QTimer::singleShot(0, events_.get(), [this] { takeOver(); });
    };
    arrived_->SetNotices(std::move(known));
    takeOver();
}

void TDialUpChoice::takeOver() {
    if (!arrived_) return;
    if (!arrived_->Usable()) {
        // Not known yet: its answer calls again. Gone again before it could be asked: the next
        // question or its name's arrival tells.
        if (arrivedKnown_) {
            arrived_.reset();
            choosing_ = false; // the fall-back serves
            later(&TDialUpChoice::probe);
        }
        return;
    }
    if (MayChange && !MayChange()) {
        choosing_ = false; // the fall-back serves until its link is let go
        later(&TDialUpChoice::takeOver);
        return;
    }
    // The fall-back stays: a dial may still hold it.
    networkManager_ = std::move(arrived_);
    networkManager_->SetNotices(notices_);
    current_ = networkManager_.get();
    waiting_ = choosing_ = false;
    if (OnChanged) OnChanged();
}

void TDialUpChoice::later(void (TDialUpChoice::*step)()) {
    retryStep_ = step;
    retry_->start(RetryMs);
}

bool TDialUpChoice::Usable() { return current_ && current_->Usable(); }
void TDialUpChoice::SetNotices(DialUpNotices notices) {
    notices_ = std::move(notices);
    if (networkManager_) networkManager_->SetNotices(notices_);
    if (fallBack_) fallBack_->SetNotices(notices_);
}
bool TDialUpChoice::Answered() const {
    if (waiting_ && probing_) return false;
    if (arrived_) {
        // NetworkManager's first readings (its profiles, its devices) are still under way.
        if (!arrivedKnown_ || !arrived_->Answered()) return false;
        // It serves from the next turn of the loop, unless a link of the fall-back holds it off:
        // until then the fall-back's answers are not NetworkManager's.
        if (arrived_->Usable() && (!MayChange || MayChange())) return false;
    }
    return !current_ || current_->Answered();
}
std::uint64_t TDialUpChoice::EntriesVersion() const { return current_ ? current_->EntriesVersion() : 0; }
std::string TDialUpChoice::Name() const { return current_ ? current_->Name() : std::string(); }
bool TDialUpChoice::EntriesAreTargets() const { return current_ && current_->EntriesAreTargets(); }
std::int64_t TDialUpChoice::FirstSeenEarlierMs(std::uint32_t handle) {
    const std::int64_t now = clock().tickMs();
    std::int64_t earlier = 0;
    if (seenWhileChoosing_ >= 0 && !choosing_) earlier = now - std::exchange(seenWhileChoosing_, -1);
    const bool ofFallBack = current_ != fallBack_.get() && fallBack_ && (handle & kFallBackHandle);
    if (ofFallBack) {
        const auto seen = fallBackSeen_.find(handle & ~kFallBackHandle);
        if (seen != fallBackSeen_.end()) earlier = std::max(earlier, now - seen->second);
    } else if (IDialUpService* s = serviceOf(handle)) {
        earlier = std::max(earlier, s->FirstSeenEarlierMs(handle));
    }
    return earlier;
}
bool TDialUpChoice::EnumConnections(std::vector<RASConnEntry>& out) {
    out.clear();
    if (choosing_) {
        // Looked at, not listed: the moment a link was first seen stays for its start.
        std::vector<RASConnEntry> seen;
        if (seenWhileChoosing_ < 0 && fallBack_ && fallBack_->EnumConnections(seen) && !seen.empty())
            seenWhileChoosing_ = clock().tickMs();
        return false;
    }
    // The fall-back's links are looked at also while NetworkManager's reading is out: the moment
    // each was first seen stays for its start.
    std::vector<RASConnEntry> more;
    const bool fallBackToo = current_ && current_ != fallBack_.get() && fallBack_ && fallBack_->Usable() &&
                             fallBack_->EnumConnections(more);
    if (fallBackToo) {
        std::map<std::uint32_t, std::int64_t> seen;
        for (const RASConnEntry& l : more) {
            const auto before = fallBackSeen_.find(l.Handle);
            seen[l.Handle] = before != fallBackSeen_.end() ? before->second : clock().tickMs();
        }
        fallBackSeen_ = std::move(seen);
    }
    if (!current_ || !current_->EnumConnections(out)) return false;
    if (fallBackToo) {
        const std::size_t own = out.size();
        for (RASConnEntry& l : more) {
            // An interface or device that a link of NetworkManager uses is NetworkManager's.
            if (std::any_of(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(own), [&](const RASConnEntry& n) {
                    return n.DeviceName == l.DeviceName || (!l.Interface.empty() && n.Interface == l.Interface);
                }))
                continue;
            l.Handle |= kFallBackHandle;
            out.push_back(std::move(l));
        }
    }
    if (out.empty()) seenWhileChoosing_ = -1; // the link seen meanwhile is gone
    return true;
}
IDialUpService* TDialUpChoice::serviceOf(std::uint32_t& handle) const {
    if (choosing_) return nullptr;
    if (current_ != fallBack_.get() && fallBack_ && (handle & kFallBackHandle)) {
        handle &= ~kFallBackHandle;
        return fallBack_.get();
    }
    return current_;
}
bool TDialUpChoice::GetConnectStatus(std::uint32_t handle, RASConnStatus& out) {
    IDialUpService* s = serviceOf(handle);
    return s && s->GetConnectStatus(handle, out);
}
bool TDialUpChoice::HangUp(std::uint32_t handle, std::function<void()> refused) {
    IDialUpService* s = serviceOf(handle);
    return s && s->HangUp(handle, std::move(refused));
}
bool TDialUpChoice::EntryFunctionsUsable() { return current_ && current_->EntryFunctionsUsable(); }
bool TDialUpChoice::EnumEntries(std::vector<std::string>& names) {
    names.clear();
    return current_ && current_->EnumEntries(names);
}
bool TDialUpChoice::GetEntryProperties(const std::string& entry, RASEntryProperties& out) {
    return current_ && current_->GetEntryProperties(entry, out);
}
bool TDialUpChoice::GetEntryDialParams(const std::string& entry, RASDialParams& out) {
    return current_ && current_->GetEntryDialParams(entry, out);
}
void TDialUpChoice::ReadEntryDialParams(const std::string& entry, std::function<void(bool)> ready) {
    if (current_) return current_->ReadEntryDialParams(entry, std::move(ready));
    if (ready) ready(false);
}
bool TDialUpChoice::SetEntryDialParams(const std::string& entry, const std::string& user, const std::string& password,
                                       std::function<void(bool)> done) {
    return current_ && current_->SetEntryDialParams(entry, user, password, std::move(done));
}
bool TDialUpChoice::RenameEntry(const std::string& oldName, const std::string& newName) {
    return current_ && current_->RenameEntry(oldName, newName);
}
bool TDialUpChoice::DeleteEntry(const std::string& entry) { return current_ && current_->DeleteEntry(entry); }
bool TDialUpChoice::CanCreateEntries() { return current_ && current_->CanCreateEntries(); }
bool TDialUpChoice::CreateEntry(const std::string& entry, const std::string& phoneNumber, const std::string& device) {
    return current_ && current_->CreateEntry(entry, phoneNumber, device);
}
std::vector<std::string> TDialUpChoice::DialUpDevices() {
    return current_ ? current_->DialUpDevices() : std::vector<std::string>{};
}
bool TDialUpChoice::NewEntryDialog() { return current_ && current_->NewEntryDialog(); }
bool TDialUpChoice::EditEntryDialog(const std::string& entry) { return current_ && current_->EditEntryDialog(entry); }
bool TDialUpChoice::Dial(const std::string& entry) { return current_ && current_->Dial(entry); }

std::unique_ptr<TDialUpChoice> OpenDialUp(const QDBusConnection& bus, const PppdRoots& roots,
                                          IProcessLauncher* launcher) {
    auto choice = std::make_unique<TDialUpChoice>(
        bus,
        [bus, launcher, net = roots.net] {
            auto networkManager = std::make_unique<TNetworkManagerDialUp>(bus, launcher);
            networkManager->NetFolder = net;
            return networkManager;
        },
        std::make_unique<TPppdDialUp>(roots, launcher));
    // Neither serves, and NetworkManager cannot come: nothing does.
    if (!choice->Current() && !choice->WaitingForNetworkManager()) return nullptr;
    return choice;
}

std::unique_ptr<TDialUpChoice> OpenSystemDialUp(IProcessLauncher* launcher) {
    return OpenDialUp(QDBusConnection::systemBus(), PppdRoots{}, launcher);
}

} // namespace kalmora
