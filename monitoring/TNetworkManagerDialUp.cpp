#include "monitoring/TNetworkManagerDialUp.h"

#include "monitoring/RASMessages.h"
#include "platform/Clock.h"
#include "platform/qt/QtText.h"
#include "platform/qt/SystemBus.h"
#include "settings/Services.h"

#include <QDBusArgument>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QStandardPaths>
#include <QTimer>
#include <QUuid>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <utility>

namespace kalmora {

namespace {

const QString kService = QStringLiteral("org.freedesktop.NetworkManager");
const QString kRoot = QStringLiteral("/org/freedesktop/NetworkManager");
const QString kSettingsPath = QStringLiteral("/org/freedesktop/NetworkManager/Settings");
const QString kActivePrefix = QStringLiteral("/org/freedesktop/NetworkManager/ActiveConnection/");
const QString kIfaceNM = QStringLiteral("org.freedesktop.NetworkManager");
const QString kIfaceActive = QStringLiteral("org.freedesktop.NetworkManager.Connection.Active");
const QString kIfaceDevice = QStringLiteral("org.freedesktop.NetworkManager.Device");
const QString kIfaceSettings = QStringLiteral("org.freedesktop.NetworkManager.Settings");
const QString kIfaceConnection = QStringLiteral("org.freedesktop.NetworkManager.Settings.Connection");
const QString kIfaceProps = QStringLiteral("org.freedesktop.DBus.Properties");

constexpr std::uint32_t kDeviceEthernet = 1;
constexpr std::uint32_t kDeviceModem = 8;

const std::string kSilence = "NetworkManager antwortet nicht.";

bool ok(const QDBusMessage& m) { return m.type() == QDBusMessage::ReplyMessage; }

// The question went unanswered within its time.
bool timedOut(const QDBusMessage& m) { return DBusUnanswered(QDBusError(m)); }

// Errors that mean NetworkManager did not answer, as opposed to "no such object": silence, or
// nobody on the bus under its name.
bool noAnswer(const QDBusMessage& m) {
    return timedOut(m) || DBusUnreachable(QDBusError(m)) || m.errorName().isEmpty();
}

QList<QDBusObjectPath> paths(const QVariant& v) {
    if (v.canConvert<QDBusArgument>()) return qdbus_cast<QList<QDBusObjectPath>>(v.value<QDBusArgument>());
    return v.value<QList<QDBusObjectPath>>();
}

QVariantMap variantMap(const QVariant& v) {
    if (v.canConvert<QDBusArgument>()) return qdbus_cast<QVariantMap>(v.value<QDBusArgument>());
    return v.toMap();
}

QString objectPath(const QVariant& v) {
    if (v.canConvert<QDBusArgument>()) return qdbus_cast<QDBusObjectPath>(v.value<QDBusArgument>()).path();
    return v.value<QDBusObjectPath>().path();
}

NMSettingsMap settingsOf(const QDBusMessage& m) {
    return qdbus_cast<NMSettingsMap>(m.arguments().first().value<QDBusArgument>());
}

// The number the object path of an active connection ends in; 0 for any other path.
std::uint32_t numberOf(const QString& path) {
    if (!path.startsWith(kActivePrefix)) return 0;
    bool good = false;
    const uint n = path.mid(kActivePrefix.size()).toUInt(&good);
    return good ? n : 0;
}

// Handles of links whose number another link held before a restart of NetworkManager: far above
// any number NetworkManager gives out in one run.
constexpr std::uint32_t kFirstOwnHandle = 0x80000000u;

// The profile an active connection runs: its uuid, or its name when it has none.
QString profileOf(const QVariantMap& props) {
    const QString uuid = props.value(QStringLiteral("Uuid")).toString();
    return uuid.isEmpty() ? props.value(QStringLiteral("Id")).toString() : uuid;
}

bool isDialUp(const QVariantMap& props) {
    return IsDialUpConnectionType(props.value(QStringLiteral("Type")).toString()) &&
           !props.value(QStringLiteral("Vpn")).toBool();
}

QString typeOf(const NMSettingsMap& s) { return s.value(QStringLiteral("connection")).value(QStringLiteral("type")).toString(); }
QString idOf(const NMSettingsMap& s) { return s.value(QStringLiteral("connection")).value(QStringLiteral("id")).toString(); }
QString uuidOf(const NMSettingsMap& s) { return s.value(QStringLiteral("connection")).value(QStringLiteral("uuid")).toString(); }

// The setting that holds the log-on data of a connection type.
QString logOnSetting(const QString& type) {
    return type == QLatin1String("bluetooth") ? QStringLiteral("gsm") : type;
}

std::string deviceTypeText(const QString& type) {
    return (type == QLatin1String("pppoe") || type == QLatin1String("adsl")) ? "PPPOE" : "MODEM";
}

// The settings without the secrets of the log-on setting, as NetworkManager lists them.
NMSettingsMap withoutSecrets(NMSettingsMap s) {
    s[logOnSetting(typeOf(s))].remove(QStringLiteral("password"));
    return s;
}

} // namespace

bool IsDialUpConnectionType(const QString& type) {
    return type == QLatin1String("pppoe") || type == QLatin1String("gsm") || type == QLatin1String("cdma") ||
           type == QLatin1String("bluetooth") || type == QLatin1String("adsl");
}

std::uint32_t DialUpStateOfActiveState(std::uint32_t state) {
    switch (state) {
    case 1: return 2;
    case 2: return kRasConnected;
    case 3:
    case 4: return kRasDisconnected;
    default: return 600;
    }
}

TNetworkManagerDialUp::TNetworkManagerDialUp(QDBusConnection bus, IProcessLauncher* launcher,
                                             std::function<std::string(const std::string&)> findProgram)
    : bus_(std::move(bus)), launcher_(launcher), findProgram_(std::move(findProgram)),
      events_(std::make_unique<QObject>()) {
    qDBusRegisterMetaType<NMSettingsMap>();
    if (!bus_.isConnected()) {
        usable_ = 0;
        return;
    }
    subscribe();
    // Whether it answers is asked without waiting; its profiles are read once it does.
    QTimer::singleShot(0, events_.get(), [this] {
        send(kRoot, kIfaceProps, QStringLiteral("Get"), {kIfaceNM, QStringLiteral("Version")},
             [this](const QDBusMessage& r) {
                 usable_ = ok(r) ? 1 : 0;
                 if (usable_ == 1) Refresh();
                 if (notices_.UsableKnown) notices_.UsableKnown();
             });
    });
}

TNetworkManagerDialUp::~TNetworkManagerDialUp() { events_.reset(); }

void TNetworkManagerDialUp::subscribe() {
    // What NetworkManager says of its profiles: each message names the profile by its path.
    auto* relay = new DBusSignalRelay(
        [this](const QDBusMessage& m) {
            if (usable_ != 1) return; // the first reading follows the first answer
            const QString member = m.member();
            if (member == QLatin1String("Updated")) return readProfile(m.path());
            const QString path = m.arguments().isEmpty() ? QString() : objectPath(m.arguments().first());
            if (member == QLatin1String("NewConnection")) return readProfile(path);
            changeProfiles([&] { takeProfile(path, {}); });
        },
        events_.get());
    relay->connectTo(bus_, kService, kSettingsPath, kIfaceSettings, QStringLiteral("NewConnection"));
    relay->connectTo(bus_, kService, kSettingsPath, kIfaceSettings, QStringLiteral("ConnectionRemoved"));
    relay->connectTo(bus_, kService, QString(), kIfaceConnection, QStringLiteral("Updated"));
}

void TNetworkManagerDialUp::send(const QString& path, const QString& iface, const QString& method,
                                 const QVariantList& args, Answer done, int timeoutMs, bool silenceCounts) {
    QDBusMessage m = QDBusMessage::createMethodCall(kService, path, iface, method);
    m.setArguments(args);
    ++asking_;
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(m, timeoutMs < 0 ? TimeoutMs : timeoutMs), events_.get());
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, events_.get(),
                     [this, done = std::move(done), silenceCounts](QDBusPendingCallWatcher* w) {
                         w->deleteLater();
                         --asking_;
                         const QDBusMessage r = w->reply();
                         if (timedOut(r)) {
                             if (silenceCounts) silent();
                         } else if (ok(r)) {
                             answeredAgain();
                         }
                         if (done) done(r);
                     });
}

void TNetworkManagerDialUp::busyChanged(int by) {
    const bool was = pending_ > 0;
    pending_ += by;
    if ((pending_ > 0) != was && notices_.Busy) notices_.Busy(pending_ > 0);
}

void TNetworkManagerDialUp::failed(const std::string& what, const std::string& reason) {
    // A text that is a whole sentence already is followed by the reason as the next one.
    const bool sentence = !what.empty() && (what.back() == '!' || what.back() == '.');
    if (notices_.Failed) notices_.Failed(what + (sentence ? " " : ": ") + reason);
}

void TNetworkManagerDialUp::command(const std::string& what, const QString& path, const QString& iface,
                                    const QString& method, const QVariantList& args, Answer after) {
    if (!answering_) {
        // Silent: nothing waits for it again until it answers.
        QTimer::singleShot(0, events_.get(), [this, what, after] {
            failed(what, kSilence);
            if (after) after(QDBusMessage::createError(QDBusError::NoReply, QString()));
        });
        return;
    }
    busyChanged(+1);
    send(path, iface, method, args, [this, what, after = std::move(after)](const QDBusMessage& r) {
        busyChanged(-1);
        if (after) after(r);
        if (ok(r)) return;
        failed(what, noAnswer(r) ? kSilence : "NetworkManager meldet: " + fromQ(r.errorMessage()));
        // What the command would have changed is read as NetworkManager has it.
        Refresh();
    });
}

void TNetworkManagerDialUp::silent() {
    answering_ = false;
    probe();
}

void TNetworkManagerDialUp::answeredAgain() {
    if (std::exchange(answering_, true)) return;
    dialling_.clear();
    // What changed while it was silent was not told: the profiles are read anew.
    if (usable_ == 1) Refresh();
}

void TNetworkManagerDialUp::probe() {
    if (probing_) return;
    probing_ = true;
    QDBusMessage m = QDBusMessage::createMethodCall(kService, kRoot, kIfaceProps, QStringLiteral("Get"));
    m.setArguments({kIfaceNM, QStringLiteral("Version")});
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(m, ProbeTimeoutMs), events_.get());
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, events_.get(), [this](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        probing_ = false;
        // Any answer but silence: the service is there again, or gone for good (its questions
        // then fail at once).
        if (timedOut(w->reply())) return probe();
        if (ok(w->reply())) usable_ = 1;
        answeredAgain();
    });
}

bool TNetworkManagerDialUp::Usable() { return usable_ == 1; }

// ---- the links -------------------------------------------------------------------------------

void TNetworkManagerDialUp::deviceInterface(const QString& devicePath,
                                            std::function<void(bool, const DeviceNames&)> then) {
    if (devicePath.isEmpty()) return then(true, {});
    if (const auto known = deviceNames_.constFind(devicePath); known != deviceNames_.constEnd())
        return then(true, *known);
    send(devicePath, kIfaceProps, QStringLiteral("GetAll"), {kIfaceDevice},
         [this, devicePath, then = std::move(then)](const QDBusMessage& r) {
             if (!ok(r) || r.arguments().isEmpty()) return then(!noAnswer(r), {}); // a device that went has no name
             const QVariantMap props = variantMap(r.arguments().first());
             const DeviceNames names{props.value(QStringLiteral("Interface")).toString(),
                                     props.value(QStringLiteral("IpInterface")).toString()};
             deviceNames_[devicePath] = names;
             then(true, names);
         },
         LateAnswerMs, false);
}

void TNetworkManagerDialUp::readLinks() {
    if (readingLinks_ || !answering_ || usable_ != 1) return;
    readingLinks_ = true;
    send(kRoot, kIfaceProps, QStringLiteral("Get"), {kIfaceNM, QStringLiteral("ActiveConnections")},
         [this](const QDBusMessage& r) {
             if (!ok(r) || r.arguments().isEmpty()) {
                 readingLinks_ = linksRead_ = false;
                 return;
             }
             // The answers of one reading; it is through when the last has come, or when
             // LinkTimeoutMs have passed: a link whose answer is late then is held back (one
             // answered before stays as it was last answered) and taken when its answer comes.
             struct Reading {
                 QStringList paths;
                 int left = 0;
                 bool through = false;
                 QString owner;
             };
             auto reading = std::make_shared<Reading>();
             reading->owner = r.service();
             // Another process numbers its devices and its active connections anew.
             if (reading->owner != owner_) {
                 deviceNames_.clear();
                 listed_.clear();
                 ++listedGeneration_;
             }
             const std::int64_t now = clock().tickMs();
             for (const QDBusObjectPath& p : paths(r.arguments().first().value<QDBusVariant>().variant()))
                 if (numberOf(p.path()) != 0 && !reading->paths.contains(p.path())) reading->paths << p.path();
             // A path no longer listed has ended; one listed for the first time is known from now.
             std::erase_if(listed_, [&](const auto& l) { return !reading->paths.contains(l.first); });
             auto through = [this, reading] {
                 if (std::exchange(reading->through, true)) return;
                 readingLinks_ = false;
                 shownPaths_ = reading->paths;
                 linksArrived(shownLinks(), reading->owner);
             };
             auto one = [this, reading, through] {
                 // A late answer goes into the links at once, if its link is still listed.
                 if (reading->through) {
                     if (linksRead_) linksArrived(shownLinks(), owner_);
                     return;
                 }
                 if (--reading->left == 0) through();
             };
             reading->left = 1;
             for (const QString& path : reading->paths) {
                 Listed& l = listed_[path];
                 if (l.firstListedMs < 0) {
                     l.firstListedMs = now;
                     QTimer::singleShot(LateLinkTellMs, events_.get(),
                                        [this, path, generation = listedGeneration_] { tellLate(path, generation); });
                 }
                 if (l.asking) continue; // the question of before is still out
                 ++reading->left;
                 askLink(path, one);
             }
             QTimer::singleShot(LinkTimeoutMs, events_.get(), through);
             one();
         },
         LinkTimeoutMs);
}

void TNetworkManagerDialUp::askLink(const QString& path, std::function<void()> done) {
    listed_[path].asking = true;
    const std::uint64_t generation = listedGeneration_;
    // The entry of `path`, while it is listed by the process that was asked.
    auto entry = [this, path, generation]() -> Listed* {
        const auto l = listed_.find(path);
        return generation == listedGeneration_ && l != listed_.end() ? &l->second : nullptr;
    };
    send(path, kIfaceProps, QStringLiteral("GetAll"), {kIfaceActive},
         [this, path, entry, done](const QDBusMessage& a) {
             Listed* l = entry();
             if (!l) return done();
             if (!ok(a) || a.arguments().isEmpty()) {
                 l->asking = false;
                 // A link that ended since the list was made is left out; one that could not be
                 // asked is asked again by the next reading.
                 if (!noAnswer(a)) l->last.reset();
                 return done();
             }
             const QVariantMap props = variantMap(a.arguments().first());
             if (!isDialUp(props)) {
                 l->asking = false;
                 l->answered = true;
                 l->last.reset();
                 return done();
             }
             Link link;
             link.path = path;
             link.profile = profileOf(props);
             link.id = props.value(QStringLiteral("Id")).toString();
             link.type = props.value(QStringLiteral("Type")).toString();
             link.state = props.value(QStringLiteral("State")).toUInt();
             const auto devices = paths(props.value(QStringLiteral("Devices")));
             const QString device = devices.isEmpty() ? QString() : devices.first().path();
             const QString profilePath = objectPath(props.value(QStringLiteral("Connection")));
             deviceInterface(device, [this, entry, done, link, profilePath](bool, const DeviceNames& names) mutable {
                 link.device = names.iface;
                 link.ipIface = names.ipIface;
                 auto take = [this, entry, done, link] {
                     if (Listed* l = entry()) {
                         l->asking = false;
                         // Up from its listing when its first answer reads it activated, else
                         // from the answer that first does.
                         if (l->upSinceMs < 0 && link.state == 2)
                             l->upSinceMs = l->answered ? clock().tickMs() : l->firstListedMs;
                         l->answered = true;
                         l->last = link;
                     }
                     done();
                 };
                 // A link of a profile not read yet (brought up right after it was made) is named
                 // only once its profile is in: the name of a connection is its number and its
                 // profile.
                 if (profilePath.isEmpty() || profileOfUuid(link.profile)) return take();
                 readProfile(profilePath, take);
             });
         },
         LateAnswerMs, false);
}

void TNetworkManagerDialUp::tellLate(const QString& path, std::uint64_t generation) {
    const auto l = listed_.find(path);
    // A path listed anew since (it was missing from a listing in between) has a bound of its own.
    if (generation != listedGeneration_ || l == listed_.end() || l->second.answered ||
        clock().tickMs() - l->second.firstListedMs < LateLinkTellMs || std::exchange(l->second.told, true))
        return;
    if (!notices_.Failed) return;
    std::string text = kSilence;
    text.append(" Die Angaben einer neuen Verbindung fehlen seit ");
    text.append(std::to_string(LateLinkTellMs / 1000));
    text.append(" Sekunden; eine DFÜ-Verbindung wird ab ihrer ersten Meldung erfasst, sobald sie vorliegen.");
    notices_.Failed(text);
}

std::int64_t TNetworkManagerDialUp::FirstSeenEarlierMs(std::uint32_t handle) {
    const Link* link = linkOf(handle);
    if (!link) return 0;
    const auto l = listed_.find(link->path);
    if (l == listed_.end() || l->second.upSinceMs < 0) return 0;
    return std::max<std::int64_t>(0, clock().tickMs() - l->second.upSinceMs);
}

std::vector<TNetworkManagerDialUp::Link> TNetworkManagerDialUp::shownLinks() const {
    std::vector<Link> links;
    for (const QString& path : shownPaths_)
        if (const auto l = listed_.find(path); l != listed_.end() && l->second.last) links.push_back(*l->second.last);
    return links;
}

void TNetworkManagerDialUp::linksArrived(std::vector<Link> listed, const QString& owner) {
    const std::int64_t now = clock().tickMs();
    if (!owner_.isEmpty() && owner != owner_) {
        // Another process answers: NetworkManager restarted. It may not list everything yet, and
        // its profiles are read anew.
        newProcessAt_ = now;
        Refresh();
    }
    // NetworkManager was away since the last reading (it failed, or another process answers):
    // what it lists now may be renumbered.
    if (!linksRead_ || owner != owner_) ++span_;
    owner_ = owner;
    for (Link& l : listed) l.span = span_;
    // Each listed link keeps the handle it had: first the links at the same path, then those
    // NetworkManager renumbered while it was away (the same profile on the same device at a
    // path of its own no more); every other one is new. A link read in this span at another
    // path was deactivated and activated anew: another connection.
    auto taken = [&](std::uint32_t h) {
        return std::any_of(listed.begin(), listed.end(), [h](const Link& l) { return l.handle == h; });
    };
    const auto keep = [&](Link& l, bool samePath) {
        for (const Link& before : links_)
            if (!taken(before.handle) && before.profile == l.profile &&
                (samePath ? before.path == l.path : before.span != span_ && before.device == l.device)) {
                l.handle = before.handle;
                return;
            }
    };
    for (Link& l : listed) keep(l, true);
    for (Link& l : listed)
        if (l.handle == 0) keep(l, false);
    // A new NetworkManager that does not list a link yet: the link is held until a later look.
    if (newProcessAt_ >= 0 && now - newProcessAt_ < RestartHoldMs)
        for (const Link& before : links_)
            if (!taken(before.handle)) listed.push_back(before);
    for (Link& l : listed) {
        if (l.handle != 0) continue;
        // The number its path ends in, unless a link of before had it.
        auto known = [&](std::uint32_t h) {
            return taken(h) || std::any_of(links_.begin(), links_.end(), [h](const Link& b) { return b.handle == h; });
        };
        std::uint32_t handle = numberOf(l.path);
        if (known(handle)) {
            handle = kFirstOwnHandle;
            while (known(handle)) ++handle;
        }
        l.handle = handle;
    }
    const bool changed = !linksRead_ || listed != links_;
    links_ = std::move(listed);
    linksRead_ = true;
    std::map<std::uint32_t, QString> seenInSystem;
    for (const Link& l : links_) {
        if (l.ipIface.isEmpty()) continue;
        const auto seen = inSystem_.find(l.handle);
        if ((seen != inSystem_.end() && seen->second == l.ipIface) || inSystem(l.ipIface))
            seenInSystem[l.handle] = l.ipIface;
    }
    inSystem_ = std::move(seenInSystem);
    if (changed && notices_.LinksChanged) notices_.LinksChanged();
}

const TNetworkManagerDialUp::Link* TNetworkManagerDialUp::linkOf(std::uint32_t handle) const {
    for (const Link& l : links_)
        if (l.handle == handle) return &l;
    return nullptr;
}

bool TNetworkManagerDialUp::inSystem(const QString& iface) const {
    if (NetFolder.empty() || iface.isEmpty() || iface.contains(QLatin1Char('/')) || iface.startsWith(QLatin1Char('.')))
        return false;
    std::error_code ec;
    return std::filesystem::exists(std::filesystem::path(NetFolder) / iface.toStdString(), ec);
}

bool TNetworkManagerDialUp::goneFromSystem(std::uint32_t handle) {
    const auto seen = inSystem_.find(handle);
    if (seen == inSystem_.end() || inSystem(seen->second)) return false;
    inSystem_.erase(seen);
    std::erase_if(links_, [handle](const Link& l) { return l.handle == handle; });
    return true;
}

bool TNetworkManagerDialUp::EnumConnections(std::vector<RASConnEntry>& out) {
    out.clear();
    readLinks();
    if (!linksKnown()) return false;
    for (const Link& l : links_)
        out.push_back(RASConnEntry{l.handle, fromQ(l.id), deviceTypeText(l.type), fromQ(l.device), fromQ(l.ipIface)});
    return true;
}

bool TNetworkManagerDialUp::GetConnectStatus(std::uint32_t handle, RASConnStatus& out) {
    out = {};
    readLinks();
    if (!linksKnown()) {
        // NetworkManager cannot be asked: the system tells whether the link's interface is gone.
        if (!goneFromSystem(handle)) return false;
        out.State = kRasDisconnected;
        return true;
    }
    const Link* l = linkOf(handle);
    if (!l) {
        out.State = kRasDisconnected; // the active connection is gone: it has ended
        return true;
    }
    out.State = DialUpStateOfActiveState(l->state);
    out.DeviceType = deviceTypeText(l->type);
    out.DeviceName = fromQ(l->device);
    return true;
}

bool TNetworkManagerDialUp::HangUp(std::uint32_t handle, std::function<void()> refused) {
    const Link* l = linksKnown() ? linkOf(handle) : nullptr;
    if (!l || !answering_) return false; // never another kind of connection
    // Whether it went is what the watch sees: a refusal is told to the caller, silence not at all.
    const QString path = l->path;
    send(kRoot, kIfaceNM, QStringLiteral("DeactivateConnection"), {QVariant::fromValue(QDBusObjectPath(path))},
         [refused = std::move(refused)](const QDBusMessage& r) {
             if (!ok(r) && !noAnswer(r) && refused) refused();
         });
    return true;
}

// ---- the snapshot of the profiles ----------------------------------------------------------

QStringList TNetworkManagerDialUp::namesOf(const std::vector<Profile>& profiles) {
    QStringList out;
    for (const Profile& p : profiles) out << idOf(p.settings);
    return out;
}

bool TNetworkManagerDialUp::sameProfiles(const std::vector<Profile>& a, const std::vector<Profile>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](const Profile& x, const Profile& y) { return x.path == y.path && x.settings == y.settings; });
}

void TNetworkManagerDialUp::changeProfiles(const std::function<void()>& change) {
    const std::vector<Profile> before = profiles_;
    const bool first = !entriesKnown_;
    change();
    if (!first && sameProfiles(before, profiles_)) return;
    ++entriesVersion_;
    if ((first || namesOf(before) != namesOf(profiles_)) && notices_.EntriesChanged) notices_.EntriesChanged();
}

TNetworkManagerDialUp::Profile* TNetworkManagerDialUp::profileAt(const QString& path) {
    for (Profile& p : profiles_)
        if (!path.isEmpty() && p.path == path) return &p;
    return nullptr;
}

TNetworkManagerDialUp::Profile* TNetworkManagerDialUp::profileOfUuid(const QString& uuid) {
    for (Profile& p : profiles_)
        if (!uuid.isEmpty() && uuidOf(p.settings) == uuid) return &p;
    return nullptr;
}

void TNetworkManagerDialUp::takeProfile(const QString& path, const NMSettingsMap& settings) {
    const bool dialUp = IsDialUpConnectionType(typeOf(settings));
    Profile* known = profileAt(path);
    if (!known && dialUp) known = profileOfUuid(uuidOf(settings)); // a new entry, added just now
    if (!dialUp || deletedWhileAdded_.count(uuidOf(settings))) {
        if (known) profiles_.erase(profiles_.begin() + (known - profiles_.data()));
        return;
    }
    if (!known) {
        profiles_.push_back({path, settings});
        return;
    }
    if (known->path.isEmpty()) return; // its own add's answer takes it
    // The secrets read before stay as long as the rest is unchanged.
    if (withoutSecrets(known->settings) != settings) *known = Profile{path, settings};
}

void TNetworkManagerDialUp::readProfile(const QString& path, std::function<void()> then) {
    send(path, kIfaceConnection, QStringLiteral("GetSettings"), {}, [this, path, then](const QDBusMessage& r) {
        // Silence changes nothing; a profile that went is no more.
        if (ok(r) && !r.arguments().isEmpty())
            changeProfiles([&] { takeProfile(path, settingsOf(r)); });
        else if (!noAnswer(r))
            changeProfiles([&] { takeProfile(path, {}); });
        if (then) then();
    });
}

void TNetworkManagerDialUp::Refresh() {
    if (!bus_.isConnected() || !answering_) return; // the probe's answer reads them
    if (refreshing_) {
        refreshAgain_ = true;
        return;
    }
    refreshing_ = true;
    refreshDevices();
    send(kSettingsPath, kIfaceSettings, QStringLiteral("ListConnections"), {}, [this](const QDBusMessage& r) {
        auto through = [this] {
            refreshing_ = false;
            if (std::exchange(refreshAgain_, false)) Refresh();
        };
        if (!ok(r) || r.arguments().isEmpty()) return through();
        const auto list = paths(r.arguments().first());
        // The answers of one reading, each in its profile's place; the reading is through when the
        // last has come.
        struct Reading {
            std::vector<std::optional<Profile>> profiles;
            int left = 0;
            bool failed = false;
        };
        auto reading = std::make_shared<Reading>();
        reading->profiles.resize(static_cast<std::size_t>(list.size()));
        reading->left = static_cast<int>(list.size()) + 1;
        auto one = [this, reading, through] {
            if (--reading->left > 0) return;
            // A reading that failed leaves the snapshot as it was: a list that could not be read
            // is no empty list.
            if (!reading->failed) {
                std::vector<Profile> read;
                for (auto& p : reading->profiles)
                    if (p) read.push_back(std::move(*p));
                snapshotArrived(std::move(read));
            }
            through();
        };
        for (qsizetype i = 0; i < list.size(); ++i) {
            const QString path = list[i].path();
            send(path, kIfaceConnection, QStringLiteral("GetSettings"), {},
                 [reading, one, path, i](const QDBusMessage& s) {
                     if (!ok(s) || s.arguments().isEmpty()) {
                         // A profile that went meanwhile is left out; silence spoils the reading.
                         if (noAnswer(s)) reading->failed = true;
                         return one();
                     }
                     NMSettingsMap settings = settingsOf(s);
                     if (IsDialUpConnectionType(typeOf(settings)))
                         reading->profiles[static_cast<std::size_t>(i)] = Profile{path, std::move(settings)};
                     one();
                 });
        }
        one();
    });
}

void TNetworkManagerDialUp::snapshotArrived(std::vector<Profile> read) {
    changeProfiles([&] {
        std::vector<Profile> now;
        for (Profile& p : read) {
            const QString uuid = uuidOf(p.settings);
            if (deletedWhileAdded_.count(uuid)) continue;
            if (const Profile* adding = profileOfUuid(uuid); adding && adding->path.isEmpty())
                continue; // its own add's answer takes it
            // The secrets read before stay with a profile whose settings are unchanged.
            const Profile* known = profileAt(p.path);
            now.push_back(known && withoutSecrets(known->settings) == p.settings ? *known : std::move(p));
        }
        // New entries whose profile NetworkManager has not added yet stay in the list.
        for (const Profile& p : profiles_)
            if (p.path.isEmpty()) now.push_back(p);
        profiles_ = std::move(now);
        entriesKnown_ = true;
    });
}

void TNetworkManagerDialUp::refreshDevices() {
    send(kRoot, kIfaceNM, QStringLiteral("GetDevices"), {}, [this](const QDBusMessage& r) {
        if (!ok(r) || r.arguments().isEmpty()) return;
        const auto list = paths(r.arguments().first());
        auto found = std::make_shared<std::vector<std::optional<Device>>>(static_cast<std::size_t>(list.size()));
        auto left = std::make_shared<int>(static_cast<int>(list.size()));
        if (list.isEmpty()) devices_.clear();
        for (qsizetype i = 0; i < list.size(); ++i)
            send(list[i].path(), kIfaceProps, QStringLiteral("GetAll"), {kIfaceDevice},
                 [this, found, left, i](const QDBusMessage& d) {
                     if (ok(d) && !d.arguments().isEmpty()) {
                         const QVariantMap props = variantMap(d.arguments().first());
                         (*found)[static_cast<std::size_t>(i)] =
                             Device{props.value(QStringLiteral("Interface")).toString(),
                                    props.value(QStringLiteral("DeviceType")).toUInt()};
                     }
                     if (--*left > 0) return;
                     devices_.clear();
                     for (auto& dev : *found)
                         if (dev) devices_.push_back(*dev);
                 });
    });
}

// ---- entries -----------------------------------------------------------------------------

TNetworkManagerDialUp::Profile* TNetworkManagerDialUp::findProfile(const std::string& entry) {
    for (Profile& p : profiles_)
        if (idOf(p.settings) == toQ(entry)) return &p;
    return nullptr;
}

bool TNetworkManagerDialUp::EnumEntries(std::vector<std::string>& names) {
    names.clear();
    if (!entriesKnown_) {
        Refresh();
        return false; // not read yet: a list that could not be read
    }
    for (const Profile& p : profiles_) names.push_back(fromQ(idOf(p.settings)));
    return true;
}

bool TNetworkManagerDialUp::GetEntryProperties(const std::string& entry, RASEntryProperties& out) {
    const Profile* p = findProfile(entry);
    if (!p) return false;
    out = {};
    const QString setting = logOnSetting(typeOf(p->settings));
    out.LocalPhoneNumber = fromQ(p->settings.value(setting).value(QStringLiteral("number")).toString());
    return true;
}

bool TNetworkManagerDialUp::GetEntryDialParams(const std::string& entry, RASDialParams& out) {
    const Profile* p = findProfile(entry);
    if (!p) return false;
    out = {};
    const QVariantMap s = p->settings.value(logOnSetting(typeOf(p->settings)));
    out.PhoneNumber = fromQ(s.value(QStringLiteral("number")).toString());
    out.UserName = fromQ(s.value(QStringLiteral("username")).toString());
    out.Password = fromQ(s.value(QStringLiteral("password")).toString());
    out.PasswordSaved = !out.Password.empty();
    return true;
}

void TNetworkManagerDialUp::ReadEntryDialParams(const std::string& entry, std::function<void(bool)> ready) {
    auto later = [this, ready](bool read) {
        QTimer::singleShot(0, events_.get(), [ready, read] {
            if (ready) ready(read);
        });
    };
    const Profile* p = findProfile(entry);
    if (!p) return later(false);
    if (p->secretsRead || p->path.isEmpty()) return later(true);
    const QString path = p->path;
    const QString setting = logOnSetting(typeOf(p->settings));
    // The secrets of this one profile: NetworkManager may ask the user's keyring for them.
    send(path, kIfaceConnection, QStringLiteral("GetSecrets"), {setting},
         [this, path, ready](const QDBusMessage& r) {
             Profile* now = profileAt(path);
             const bool read = now && ok(r) && !r.arguments().isEmpty();
             if (read) {
                 const NMSettingsMap secrets = settingsOf(r);
                 for (auto s = secrets.begin(); s != secrets.end(); ++s)
                     for (auto v = s.value().begin(); v != s.value().end(); ++v) now->settings[s.key()][v.key()] = v.value();
                 now->secretsRead = true;
             }
             if (ready) ready(read);
         });
}

bool TNetworkManagerDialUp::SetEntryDialParams(const std::string& entry, const std::string& user,
                                               const std::string& password, std::function<void(bool)> done) {
    Profile* p = findProfile(entry);
    if (!p) return false;
    const QString setting = logOnSetting(typeOf(p->settings));
    const Profile before = *p;
    // The snapshot has the new data at once, so that the commands after it send them too; a
    // refusal brings the old ones back.
    p->settings[setting][QStringLiteral("username")] = toQ(user);
    p->settings[setting][QStringLiteral("password")] = toQ(password);
    p->secretsRead = true;
    if (p->path.isEmpty()) {
        // A new entry not added yet: the data go with it (or follow its add).
        p->changedWhileAdded = true;
        if (done) QTimer::singleShot(0, events_.get(), [done] { done(true); });
        return true;
    }
    const QString path = p->path;
    const NMSettingsMap sent = p->settings;
    command("Konnte Einstellungen nicht festlegen, wahrscheinlich fehlen Ihnen die erforderlichen Rechte!", path,
            kIfaceConnection, QStringLiteral("Update"), {QVariant::fromValue(sent)},
            [this, path, sent, before, done](const QDBusMessage& r) {
                if (Profile* now = profileAt(path); now && !ok(r) && now->settings == sent) *now = before;
                if (done) done(ok(r));
            });
    return true;
}

bool TNetworkManagerDialUp::RenameEntry(const std::string& oldName, const std::string& newName) {
    Profile* p = findProfile(oldName);
    if (newName.empty() || !p) return false;
    const QString path = p->path;
    changeProfiles([&] {
        p->settings[QStringLiteral("connection")][QStringLiteral("id")] = toQ(newName);
        if (path.isEmpty()) p->changedWhileAdded = true; // the new name follows its add
    });
    if (path.isEmpty()) return true;
    // Without its secrets NetworkManager keeps the ones it has.
    command("Die Verbindung \"" + oldName + "\" konnte nicht umbenannt werden", path, kIfaceConnection,
            QStringLiteral("Update"), {QVariant::fromValue(profileAt(path)->settings)});
    return true;
}

bool TNetworkManagerDialUp::DeleteEntry(const std::string& entry) {
    const Profile* p = findProfile(entry);
    if (!p) return false;
    const QString path = p->path;
    changeProfiles([&] {
        // A new entry not added yet is deleted once its add is answered.
        if (path.isEmpty()) deletedWhileAdded_[uuidOf(p->settings)] = entry;
        profiles_.erase(profiles_.begin() + (p - profiles_.data()));
    });
    if (path.isEmpty()) return true;
    command("Die Verbindung \"" + entry + "\" konnte nicht gelöscht werden", path, kIfaceConnection,
            QStringLiteral("Delete"), {});
    return true;
}

std::vector<std::string> TNetworkManagerDialUp::DialUpDevices() {
    std::vector<std::string> out;
    for (const Device& d : devices_)
        if (d.type == kDeviceModem || d.type == kDeviceEthernet) out.push_back(fromQ(d.iface));
    return out;
}

bool TNetworkManagerDialUp::CreateEntry(const std::string& entry, const std::string& phoneNumber,
                                        const std::string& device) {
    // A modem dials the number as a mobile-broadband profile; an Ethernet device carries PPPoE.
    std::uint32_t deviceType = 0;
    for (const Device& d : devices_)
        if (d.iface == toQ(device)) deviceType = d.type;
    if (deviceType != kDeviceModem && deviceType != kDeviceEthernet) return false;
    NMSettingsMap s;
    QVariantMap& c = s[QStringLiteral("connection")];
    c[QStringLiteral("id")] = toQ(entry);
    c[QStringLiteral("uuid")] = QUuid::createUuid().toString(QUuid::WithoutBraces);
    c[QStringLiteral("autoconnect")] = false;
    if (deviceType == kDeviceModem) {
        c[QStringLiteral("type")] = QStringLiteral("gsm");
        s[QStringLiteral("gsm")][QStringLiteral("number")] = toQ(phoneNumber);
    } else {
        c[QStringLiteral("type")] = QStringLiteral("pppoe");
        s[QStringLiteral("pppoe")][QStringLiteral("parent")] = toQ(device);
    }
    s[QStringLiteral("ipv4")][QStringLiteral("method")] = QStringLiteral("auto");
    // Until NetworkManager has answered, the new entry has no path of its own: what is done to it
    // meanwhile (log-on data, a new name, its delete) follows when its add is answered.
    changeProfiles([&] { profiles_.push_back({QString(), s, true}); });
    const QString uuid = c[QStringLiteral("uuid")].toString();
    // Added once the log-on data given right after the creation are in the snapshot too.
    QTimer::singleShot(0, events_.get(), [this, entry, uuid] {
        Profile* p = profileOfUuid(uuid);
        if (!p) {
            deletedWhileAdded_.erase(uuid); // deleted before it was sent
            return;
        }
        p->changedWhileAdded = false;
        command("Die Verbindung \"" + entry + "\" konnte nicht angelegt werden", kSettingsPath, kIfaceSettings,
                QStringLiteral("AddConnection"), {QVariant::fromValue(p->settings)},
                [this, uuid](const QDBusMessage& r) { added(uuid, r); });
    });
    return true;
}

void TNetworkManagerDialUp::added(const QString& uuid, const QDBusMessage& r) {
    const QString path = ok(r) && !r.arguments().isEmpty() ? qdbus_cast<QDBusObjectPath>(r.arguments().first()).path()
                                                           : QString();
    const auto deleted = deletedWhileAdded_.find(uuid);
    if (deleted != deletedWhileAdded_.end()) {
        const std::string entry = deleted->second;
        deletedWhileAdded_.erase(deleted);
        if (!path.isEmpty())
            command("Die Verbindung \"" + entry + "\" konnte nicht gelöscht werden", path, kIfaceConnection,
                    QStringLiteral("Delete"), {});
        return;
    }
    Profile* p = profileOfUuid(uuid);
    if (!p || !p->path.isEmpty()) return;
    if (path.isEmpty()) {
        // Not added: the list shows what NetworkManager has.
        changeProfiles([&] { profiles_.erase(profiles_.begin() + (p - profiles_.data())); });
        return;
    }
    changeProfiles([&] { p->path = path; });
    if (!std::exchange(p->changedWhileAdded, false)) return;
    command("Die Verbindung \"" + fromQ(idOf(p->settings)) + "\" konnte nicht geändert werden", path,
            kIfaceConnection, QStringLiteral("Update"), {QVariant::fromValue(p->settings)});
}

std::string TNetworkManagerDialUp::program(const std::string& name) const {
    if (findProgram_) return findProgram_(name);
    return fromQ(QStandardPaths::findExecutable(toQ(name)));
}

bool TNetworkManagerDialUp::NewEntryDialog() {
    const std::string editor = program("nm-connection-editor");
    if (editor.empty() || launcher_ == nullptr) return false;
    return launcher_->startDetached(editor, {"--create"}, "");
}

bool TNetworkManagerDialUp::EditEntryDialog(const std::string& entry) {
    const std::string editor = program("nm-connection-editor");
    const Profile* p = findProfile(entry);
    if (editor.empty() || launcher_ == nullptr || !p) return false;
    const QString uuid = uuidOf(p->settings);
    if (uuid.isEmpty()) return false;
    return launcher_->startDetached(editor, {"--edit=" + fromQ(uuid)}, "");
}

bool TNetworkManagerDialUp::Dial(const std::string& entry) {
    const Profile* p = findProfile(entry);
    if (!p || p->path.isEmpty() || dialling_.count(entry)) return false;
    // The entry is not dialled again until this dial's answer (or its failure) has come.
    dialling_.insert(entry);
    command("Die Verbindung \"" + entry + "\" konnte nicht gewählt werden", kRoot, kIfaceNM,
            QStringLiteral("ActivateConnection"),
            {QVariant::fromValue(QDBusObjectPath(p->path)), QVariant::fromValue(QDBusObjectPath("/")),
             QVariant::fromValue(QDBusObjectPath("/"))},
            [this, entry, sent = answering_](const QDBusMessage& r) {
                // Unanswered, NetworkManager may still bring it up: not dialled again until it
                // answers again.
                if (!sent || !timedOut(r)) dialling_.erase(entry);
            });
    return true;
}

// ---- the dial dialog's dial ----------------------------------------------------------------

void TNetworkManagerDialUp::ActivateEntry(const std::string& entry, const std::string& user,
                                          const std::string& password, Activated done) {
    const Profile* p = findProfile(entry);
    if (!p || p->path.isEmpty()) {
        QTimer::singleShot(0, events_.get(), [done] { done({}, {}, false); });
        return;
    }
    // The typed data are compared with the stored ones, whose secrets are read for it first.
    if (!p->secretsRead && answering_)
        return ReadEntryDialParams(entry, [this, entry, user, password, done](bool) {
            activateEntry(entry, user, password, done);
        });
    activateEntry(entry, user, password, done);
}

void TNetworkManagerDialUp::activateEntry(const std::string& entry, const std::string& user,
                                          const std::string& password, Activated done) {
    const Profile* p = findProfile(entry);
    if (!p || p->path.isEmpty()) return done({}, {}, false);
    const QString path = p->path;
    auto refused = [this, done](const QDBusMessage& r) {
        busyChanged(-1);
        if (noAnswer(r)) return done({}, kSilence, true);
        done({}, fromQ(r.errorMessage()), false);
    };
    auto activate = [this, path, done, refused] {
        send(kRoot, kIfaceNM, QStringLiteral("ActivateConnection"),
             {QVariant::fromValue(QDBusObjectPath(path)), QVariant::fromValue(QDBusObjectPath("/")),
              QVariant::fromValue(QDBusObjectPath("/"))},
             [this, done, refused](const QDBusMessage& r) {
                 if (!ok(r) || r.arguments().isEmpty()) return refused(r);
                 busyChanged(-1);
                 const QString active = qdbus_cast<QDBusObjectPath>(r.arguments().first()).path();
                 if (numberOf(active) == 0) return done({}, "NetworkManager nennt keine aktive Verbindung.", false);
                 done(active, {}, false);
             });
    };
    if (!answering_) {
        QTimer::singleShot(0, events_.get(), [done] { done({}, kSilence, true); });
        return;
    }
    busyChanged(+1);
    const QString setting = logOnSetting(typeOf(p->settings));
    const QVariantMap& logOn = p->settings.value(setting);
    if (logOn.value(QStringLiteral("username")).toString() == toQ(user) &&
        logOn.value(QStringLiteral("password")).toString() == toQ(password))
        return activate();
    NMSettingsMap s = p->settings;
    s[setting][QStringLiteral("username")] = toQ(user);
    s[setting][QStringLiteral("password")] = toQ(password);
    constexpr uint kUpdateInMemory = 0x2;
    send(path, kIfaceConnection, QStringLiteral("Update2"), {QVariant::fromValue(s), kUpdateInMemory, QVariantMap{}},
         [activate, refused](const QDBusMessage& r) {
             if (ok(r)) return activate();
             refused(r);
         });
}

bool TNetworkManagerDialUp::DeactivateActive(const QString& activePath) {
    if (numberOf(activePath) == 0) return false;
    command("Die Verbindung konnte nicht getrennt werden", kRoot, kIfaceNM, QStringLiteral("DeactivateConnection"),
            {QVariant::fromValue(QDBusObjectPath(activePath))});
    return true;
}

} // namespace kalmora
