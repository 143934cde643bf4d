#include "monitoring/SystemDialUp.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>
#include <QObject>
#include <QTimer>

#include <utility>

#include "monitoring/TNetworkManagerDialUp.h"

namespace kalmora {

namespace {

const QString kService = QStringLiteral("org.freedesktop.NetworkManager");

// The question went unanswered within its time: the service is there but silent.
bool unanswered(const QDBusError& e) {
    return e.type() == QDBusError::NoReply || e.type() == QDBusError::Timeout ||
           e.name() == QLatin1String("org.freedesktop.DBus.Error.TimedOut");
}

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
    // Whether NetworkManager answers is asked without waiting: the fall-back serves until it does.
    waiting_ = true;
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
        // Silent: asked again at once. Not on the bus: its name's arrival asks again.
        if (unanswered(w->error()) || std::exchange(askAgain_, false)) probe();
    });
}

void TDialUpChoice::answered() {
    auto service = makeNetworkManager_();
    if (!service) return later(&TDialUpChoice::probe);
    arrived_ = std::move(service);
    arrivedKnown_ = false;
    // The new service asks on its own whether it answers; it takes over once it knows.
    arrived_->SetNotices({nullptr, nullptr, [this] {
                              arrivedKnown_ = true;
                              QTimer::singleShot(0, events_.get(), [this] { takeOver(); });
                          }});
    takeOver();
}

void TDialUpChoice::takeOver() {
    if (!arrived_) return;
    if (!arrived_->Usable()) {
        // Not known yet: its answer calls again. Gone again before it could be asked: the next
        // question or its name's arrival tells.
        if (arrivedKnown_) {
            arrived_.reset();
            later(&TDialUpChoice::probe);
        }
        return;
    }
    if (MayChange && !MayChange()) {
        later(&TDialUpChoice::takeOver);
        return;
    }
    // The fall-back stays: a dial may still hold it.
    networkManager_ = std::move(arrived_);
    networkManager_->SetNotices(notices_);
    current_ = networkManager_.get();
    waiting_ = false;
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
    return !(waiting_ && probing_) && (!arrived_ || arrivedKnown_) && (!current_ || current_->Answered());
}
std::uint64_t TDialUpChoice::EntriesVersion() const { return current_ ? current_->EntriesVersion() : 0; }
std::string TDialUpChoice::Name() const { return current_ ? current_->Name() : std::string(); }
bool TDialUpChoice::EnumConnections(std::vector<RASConnEntry>& out) {
    out.clear();
    return current_ && current_->EnumConnections(out);
}
bool TDialUpChoice::GetConnectStatus(std::uint32_t handle, RASConnStatus& out) {
    return current_ && current_->GetConnectStatus(handle, out);
}
bool TDialUpChoice::HangUp(std::uint32_t handle) { return current_ && current_->HangUp(handle); }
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
bool TDialUpChoice::SetEntryDialParams(const std::string& entry, const std::string& user, const std::string& password) {
    return current_ && current_->SetEntryDialParams(entry, user, password);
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
        bus, [bus, launcher] { return std::make_unique<TNetworkManagerDialUp>(bus, launcher); },
        std::make_unique<TPppdDialUp>(roots, launcher));
    // Neither serves, and NetworkManager cannot come: nothing does.
    if (!choice->Current() && !choice->WaitingForNetworkManager()) return nullptr;
    return choice;
}

std::unique_ptr<TDialUpChoice> OpenSystemDialUp(IProcessLauncher* launcher) {
    return OpenDialUp(QDBusConnection::systemBus(), PppdRoots{}, launcher);
}

} // namespace kalmora
