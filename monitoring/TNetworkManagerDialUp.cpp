#include "monitoring/TNetworkManagerDialUp.h"

#include "monitoring/RASMessages.h"
#include "platform/qt/QtText.h"
#include "settings/Services.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QDateTime>
#include <QTimer>
#include <QStandardPaths>
#include <QUuid>

#include <algorithm>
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

bool ok(const QDBusMessage& m) { return m.type() == QDBusMessage::ReplyMessage; }

// The question went unanswered within its time.
bool timedOut(const QDBusMessage& m) {
    const QString e = m.errorName();
    return m.type() == QDBusMessage::ErrorMessage &&
           (e == QLatin1String("org.freedesktop.DBus.Error.NoReply") ||
            e == QLatin1String("org.freedesktop.DBus.Error.Timeout") ||
            e == QLatin1String("org.freedesktop.DBus.Error.TimedOut"));
}

// Errors that mean NetworkManager did not answer, as opposed to "no such object".
bool noAnswer(const QDBusMessage& m) {
    const QString e = m.errorName();
    return e == QLatin1String("org.freedesktop.DBus.Error.NoReply") ||
           e == QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown") ||
           e == QLatin1String("org.freedesktop.DBus.Error.Timeout") ||
           e == QLatin1String("org.freedesktop.DBus.Error.TimedOut") ||
           e == QLatin1String("org.freedesktop.DBus.Error.Disconnected") ||
           e == QLatin1String("org.freedesktop.DBus.Error.NoServer") ||
           e == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner") || e.isEmpty();
}

QList<QDBusObjectPath> paths(const QVariant& v) {
    if (v.canConvert<QDBusArgument>()) return qdbus_cast<QList<QDBusObjectPath>>(v.value<QDBusArgument>());
    return v.value<QList<QDBusObjectPath>>();
}

QVariantMap variantMap(const QVariant& v) {
    if (v.canConvert<QDBusArgument>()) return qdbus_cast<QVariantMap>(v.value<QDBusArgument>());
    return v.toMap();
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

// The setting that holds the log-on data of a connection type.
QString logOnSetting(const QString& type) {
    return type == QLatin1String("bluetooth") ? QStringLiteral("gsm") : type;
}

std::string deviceTypeText(const QString& type) {
    return (type == QLatin1String("pppoe") || type == QLatin1String("adsl")) ? "PPPOE" : "MODEM";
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

void TNetworkManagerDialUp::send(const QString& path, const QString& iface, const QString& method,
                                 const QVariantList& args, Answer done) {
    QDBusMessage m = QDBusMessage::createMethodCall(kService, path, iface, method);
    m.setArguments(args);
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(m, TimeoutMs), events_.get());
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, events_.get(),
                     [this, done = std::move(done)](QDBusPendingCallWatcher* w) {
                         w->deleteLater();
                         const QDBusMessage r = w->reply();
                         if (timedOut(r))
                             silent();
                         else if (ok(r))
                             answering_ = true;
                         if (done) done(r);
                     });
}

void TNetworkManagerDialUp::busyChanged(int by) {
    const bool was = pending_ > 0;
    pending_ += by;
    if ((pending_ > 0) != was && notices_.Busy) notices_.Busy(pending_ > 0);
}

void TNetworkManagerDialUp::failed(const std::string& what, const std::string& reason) {
    if (notices_.Failed) notices_.Failed(what + ": " + reason);
}

void TNetworkManagerDialUp::command(const std::string& what, const QString& path, const QString& iface,
                                    const QString& method, const QVariantList& args, std::function<void()> after) {
    if (!answering_) {
        // Silent: nothing waits for it again until it answers.
        QTimer::singleShot(0, events_.get(), [this, what, after] {
            failed(what, "NetworkManager antwortet nicht.");
            if (after) after();
        });
        return;
    }
    busyChanged(+1);
    send(path, iface, method, args, [this, what, after = std::move(after)](const QDBusMessage& r) {
        busyChanged(-1);
        if (after) after();
        if (!ok(r))
            failed(what, noAnswer(r) ? std::string("NetworkManager antwortet nicht.")
                                     : "NetworkManager meldet: " + fromQ(r.errorMessage()));
        // What the command changed (or did not change) is read anew.
        Refresh();
    });
}

QDBusMessage TNetworkManagerDialUp::linkCall(const QString& path, const QString& iface, const QString& method,
                                             const QVariantList& args) {
    QDBusMessage m = QDBusMessage::createMethodCall(kService, path, iface, method);
    m.setArguments(args);
    if (!answering_) return m.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.NoReply"), QString());
    QDBusMessage r = bus_.call(m, QDBus::Block, LinkTimeoutMs);
    if (timedOut(r)) silent();
    return r;
}

void TNetworkManagerDialUp::silent() {
    answering_ = false;
    probe();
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
        answering_ = true;
        if (ok(w->reply())) {
            usable_ = 1;
            Refresh();
        }
    });
}

bool TNetworkManagerDialUp::getAll(const QString& path, const QString& iface, QVariantMap& out, bool* gone) {
    const QDBusMessage r = linkCall(path, kIfaceProps, QStringLiteral("GetAll"), {iface});
    if (gone) *gone = !ok(r) && !noAnswer(r);
    if (!ok(r) || r.arguments().isEmpty()) return false;
    out = variantMap(r.arguments().first());
    return true;
}

bool TNetworkManagerDialUp::Usable() { return usable_ == 1; }

bool TNetworkManagerDialUp::deviceInterface(const QString& devicePath, QString& iface) {
    iface.clear();
    const QDBusMessage r =
        linkCall(devicePath, kIfaceProps, QStringLiteral("Get"), {kIfaceDevice, QStringLiteral("Interface")});
    if (!ok(r) || r.arguments().isEmpty()) return !noAnswer(r); // a device that went has no name
    iface = r.arguments().first().value<QDBusVariant>().variant().toString();
    return true;
}

bool TNetworkManagerDialUp::EnumConnections(std::vector<RASConnEntry>& out) {
    out.clear();
    if (usable_ == 1 && (refreshedAt_ < 0 || QDateTime::currentMSecsSinceEpoch() - refreshedAt_ > RefreshAfterMs))
        Refresh();
    const QDBusMessage r =
        linkCall(kRoot, kIfaceProps, QStringLiteral("Get"), {kIfaceNM, QStringLiteral("ActiveConnections")});
    if (!ok(r) || r.arguments().isEmpty()) return false;
    struct Listed {
        Link link;
        RASConnEntry entry;
    };
    std::vector<Listed> listed;
    for (const QDBusObjectPath& p : paths(r.arguments().first().value<QDBusVariant>().variant())) {
        if (numberOf(p.path()) == 0) continue;
        QVariantMap props;
        bool gone = false;
        if (!getAll(p.path(), kIfaceActive, props, &gone)) {
            if (gone) continue; // ended since the list was made
            return false;       // a link that could not be asked would look ended
        }
        if (!isDialUp(props)) continue;
        Listed l;
        l.link.path = p.path();
        l.link.profile = profileOf(props);
        l.entry.Entry = fromQ(props.value(QStringLiteral("Id")).toString());
        l.entry.DeviceType = deviceTypeText(props.value(QStringLiteral("Type")).toString());
        const auto devices = paths(props.value(QStringLiteral("Devices")));
        if (!devices.isEmpty() && !deviceInterface(devices.first().path(), l.link.device)) return false;
        l.entry.DeviceName = fromQ(l.link.device);
        listed.push_back(std::move(l));
    }
    // Each listed link keeps the handle it had: first the links at the same path, then those
    // NetworkManager renumbered (the same profile on the same device at a path of its own no
    // more); every other one is new.
    std::map<std::uint32_t, Link> kept;
    const auto keep = [&](Listed& l, bool samePath) {
        for (const auto& [handle, link] : links_)
            if (!kept.count(handle) && link.profile == l.link.profile &&
                (samePath ? link.path == l.link.path : link.device == l.link.device)) {
                l.entry.Handle = handle;
                kept[handle] = l.link;
                return;
            }
    };
    for (Listed& l : listed) keep(l, true);
    for (Listed& l : listed)
        if (l.entry.Handle == 0) keep(l, false);
    for (Listed& l : listed) {
        if (l.entry.Handle != 0) continue;
        // The number its path ends in, unless a link of before had it.
        std::uint32_t handle = numberOf(l.link.path);
        if (links_.count(handle) || kept.count(handle)) {
            handle = kFirstOwnHandle;
            while (links_.count(handle) || kept.count(handle)) ++handle;
        }
        l.entry.Handle = handle;
        kept[handle] = l.link;
    }
    links_ = std::move(kept);
    for (Listed& l : listed) out.push_back(std::move(l.entry));
    return true;
}

bool TNetworkManagerDialUp::activeDialUp(std::uint32_t handle, QVariantMap& props, QString& path, bool* gone) {
    if (gone) *gone = false;
    for (bool listedAnew : {false, true}) {
        const auto link = links_.find(handle);
        if (link == links_.end()) {
            if (gone) *gone = true;
            return false;
        }
        bool missing = false;
        const bool answered = getAll(link->second.path, kIfaceActive, props, &missing);
        if (!answered && !missing) return false; // no answer: nothing is known
        if (answered && profileOf(props) == link->second.profile) {
            path = link->second.path;
            return isDialUp(props);
        }
        // Its path has gone or now names another connection: NetworkManager may have restarted
        // and run the same connection under a new number. The list of active connections tells.
        if (listedAnew) break;
        std::vector<RASConnEntry> now;
        if (!EnumConnections(now)) return false;
    }
    if (gone) *gone = true;
    return false;
}

bool TNetworkManagerDialUp::GetConnectStatus(std::uint32_t handle, RASConnStatus& out) {
    out = {};
    QVariantMap props;
    QString path;
    bool gone = false;
    if (!activeDialUp(handle, props, path, &gone)) {
        if (!gone) return false;
        out.State = kRasDisconnected; // the active connection is gone: it has ended
        return true;
    }
    out.State = DialUpStateOfActiveState(props.value(QStringLiteral("State")).toUInt());
    out.DeviceType = deviceTypeText(props.value(QStringLiteral("Type")).toString());
    const auto devices = paths(props.value(QStringLiteral("Devices")));
    QString device;
    if (!devices.isEmpty() && deviceInterface(devices.first().path(), device)) out.DeviceName = fromQ(device);
    return true;
}

bool TNetworkManagerDialUp::HangUp(std::uint32_t handle) {
    QVariantMap props;
    QString path;
    if (!activeDialUp(handle, props, path, nullptr)) return false; // never another kind of connection
    return DeactivateActive(path);
}

// ---- the snapshot of the profiles ----------------------------------------------------------

void TNetworkManagerDialUp::Refresh() {
    if (!bus_.isConnected() || !answering_) return; // the probe's answer reads them
    if (refreshing_) {
        refreshAgain_ = true;
        return;
    }
    refreshing_ = true;
    refreshDevices();
    send(kSettingsPath, kIfaceSettings, QStringLiteral("ListConnections"), {}, [this](const QDBusMessage& r) {
        if (!ok(r) || r.arguments().isEmpty()) return snapshotArrived(false, {});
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
        reading->left = static_cast<int>(list.size());
        auto one = [this, reading] {
            if (--reading->left > 0) return;
            if (reading->failed) return snapshotArrived(false, {});
            std::vector<Profile> out;
            for (auto& p : reading->profiles)
                if (p) out.push_back(std::move(*p));
            snapshotArrived(true, std::move(out));
        };
        if (list.isEmpty()) return snapshotArrived(true, {});
        for (qsizetype i = 0; i < list.size(); ++i) {
            const QString path = list[i].path();
            send(path, kIfaceConnection, QStringLiteral("GetSettings"), {},
                 [this, reading, one, path, i](const QDBusMessage& s) {
                     if (!ok(s) || s.arguments().isEmpty()) {
                         // A profile that went meanwhile is left out; silence spoils the reading.
                         if (noAnswer(s)) reading->failed = true;
                         return one();
                     }
                     NMSettingsMap settings = qdbus_cast<NMSettingsMap>(s.arguments().first().value<QDBusArgument>());
                     if (!IsDialUpConnectionType(typeOf(settings))) return one();
                     const QString setting = logOnSetting(typeOf(settings));
                     send(path, kIfaceConnection, QStringLiteral("GetSecrets"), {setting},
                          [reading, one, path, i, settings](const QDBusMessage& secret) mutable {
                              if (ok(secret) && !secret.arguments().isEmpty()) {
                                  const NMSettingsMap secrets =
                                      qdbus_cast<NMSettingsMap>(secret.arguments().first().value<QDBusArgument>());
                                  for (auto s = secrets.begin(); s != secrets.end(); ++s)
                                      for (auto v = s.value().begin(); v != s.value().end(); ++v)
                                          settings[s.key()][v.key()] = v.value();
                              }
                              reading->profiles[static_cast<std::size_t>(i)] = Profile{path, std::move(settings)};
                              one();
                          });
                 });
        }
    });
}

void TNetworkManagerDialUp::snapshotArrived(bool read, std::vector<Profile> profiles) {
    refreshing_ = false;
    refreshedAt_ = QDateTime::currentMSecsSinceEpoch();
    // A reading that failed leaves the snapshot as it was: a list that could not be read is no
    // empty list.
    if (read) {
        auto names = [](const std::vector<Profile>& list) {
            QStringList out;
            for (const Profile& p : list) out << idOf(p.settings);
            return out;
        };
        // New entries whose profile NetworkManager has not added yet stay in the list.
        for (const Profile& p : profiles_)
            if (p.path.isEmpty()) profiles.push_back(p);
        const bool changed = !entriesKnown_ || names(profiles) != names(profiles_);
        profiles_ = std::move(profiles);
        entriesKnown_ = true;
        ++entriesVersion_;
        if (changed && notices_.EntriesChanged) notices_.EntriesChanged();
    }
    if (std::exchange(refreshAgain_, false)) Refresh();
}

void TNetworkManagerDialUp::refreshDevices() {
    ++devicesAsked_;
    send(kRoot, kIfaceNM, QStringLiteral("GetDevices"), {}, [this](const QDBusMessage& r) {
        if (!ok(r) || r.arguments().isEmpty()) {
            --devicesAsked_;
            return;
        }
        const auto list = paths(r.arguments().first());
        auto found = std::make_shared<std::vector<std::optional<Device>>>(static_cast<std::size_t>(list.size()));
        auto left = std::make_shared<int>(static_cast<int>(list.size()));
        if (list.isEmpty()) {
            devices_.clear();
            --devicesAsked_;
        }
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
                     --devicesAsked_;
                 });
    });
}

// ---- entries -----------------------------------------------------------------------------

const TNetworkManagerDialUp::Profile* TNetworkManagerDialUp::findProfile(const std::string& entry) const {
    for (const Profile& p : profiles_)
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

bool TNetworkManagerDialUp::SetEntryDialParams(const std::string& entry, const std::string& user,
                                               const std::string& password) {
    Profile* p = const_cast<Profile*>(findProfile(entry));
    if (!p) return false;
    const QString setting = logOnSetting(typeOf(p->settings));
    // The snapshot shows the new data at once; the reading after the answer tells what holds.
    p->settings[setting][QStringLiteral("username")] = toQ(user);
    p->settings[setting][QStringLiteral("password")] = toQ(password);
    ++entriesVersion_;
    if (p->path.isEmpty()) return true; // a new entry not added yet: the data go with it
    command("Die Anmeldedaten der Verbindung \"" + entry + "\" konnten nicht gespeichert werden", p->path,
            kIfaceConnection, QStringLiteral("Update"), {QVariant::fromValue(p->settings)});
    return true;
}

bool TNetworkManagerDialUp::RenameEntry(const std::string& oldName, const std::string& newName) {
    Profile* p = const_cast<Profile*>(findProfile(oldName));
    if (newName.empty() || !p) return false;
    p->settings[QStringLiteral("connection")][QStringLiteral("id")] = toQ(newName);
    ++entriesVersion_;
    command("Die Verbindung \"" + oldName + "\" konnte nicht umbenannt werden", p->path, kIfaceConnection,
            QStringLiteral("Update"), {QVariant::fromValue(p->settings)});
    return true;
}

bool TNetworkManagerDialUp::DeleteEntry(const std::string& entry) {
    const Profile* p = findProfile(entry);
    if (!p) return false;
    const QString path = p->path;
    profiles_.erase(profiles_.begin() + (p - profiles_.data()));
    ++entriesVersion_;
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
    // Until NetworkManager has answered, the new entry has no path of its own: log-on data given
    // to it meanwhile go with the profile when it is added.
    profiles_.push_back({QString(), s});
    ++entriesVersion_;
    const QString uuid = c[QStringLiteral("uuid")].toString();
    // Added once the log-on data given right after the creation are in the snapshot too.
    QTimer::singleShot(0, events_.get(), [this, entry, uuid, s] {
        auto pending = [this, uuid] {
            return std::find_if(profiles_.begin(), profiles_.end(), [&](const Profile& p) {
                return p.path.isEmpty() &&
                       p.settings.value(QStringLiteral("connection")).value(QStringLiteral("uuid")).toString() == uuid;
            });
        };
        const auto it = pending();
        const NMSettingsMap settings = it != profiles_.end() ? it->settings : s;
        // Once answered, the reading that follows the command lists it as NetworkManager has it.
        command("Die Verbindung \"" + entry + "\" konnte nicht angelegt werden", kSettingsPath, kIfaceSettings,
                QStringLiteral("AddConnection"), {QVariant::fromValue(settings)}, [this, pending] {
                    const auto done = pending();
                    if (done != profiles_.end()) profiles_.erase(done);
                });
    });
    return true;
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
    const QString uuid = p->settings.value(QStringLiteral("connection")).value(QStringLiteral("uuid")).toString();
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
            [this, entry] { dialling_.erase(entry); });
    return true;
}

// ---- the dial dialog's dial ----------------------------------------------------------------

void TNetworkManagerDialUp::ActivateEntry(const std::string& entry, const std::string& user,
                                          const std::string& password, Activated done) {
    const Profile* p = findProfile(entry);
    if (!p || p->path.isEmpty()) {
        QTimer::singleShot(0, events_.get(), [done] { done({}, {}); });
        return;
    }
    const QString path = p->path;
    auto activate = [this, path, done] {
        send(kRoot, kIfaceNM, QStringLiteral("ActivateConnection"),
             {QVariant::fromValue(QDBusObjectPath(path)), QVariant::fromValue(QDBusObjectPath("/")),
              QVariant::fromValue(QDBusObjectPath("/"))},
             [this, done](const QDBusMessage& r) {
                 busyChanged(-1);
                 if (!ok(r) || r.arguments().isEmpty())
                     return done({}, noAnswer(r) ? std::string("NetworkManager antwortet nicht.")
                                                 : fromQ(r.errorMessage()));
                 const QString active = qdbus_cast<QDBusObjectPath>(r.arguments().first()).path();
                 if (numberOf(active) == 0) return done({}, "NetworkManager nennt keine aktive Verbindung.");
                 done(active, {});
             });
    };
    if (!answering_) {
        QTimer::singleShot(0, events_.get(), [done] { done({}, "NetworkManager antwortet nicht."); });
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
         [this, done, activate](const QDBusMessage& r) {
             if (ok(r)) return activate();
             busyChanged(-1);
             done({}, noAnswer(r) ? std::string("NetworkManager antwortet nicht.") : fromQ(r.errorMessage()));
         });
}

bool TNetworkManagerDialUp::DeactivateActive(const QString& activePath) {
    if (numberOf(activePath) == 0) return false;
    command("Die Verbindung konnte nicht getrennt werden", kRoot, kIfaceNM, QStringLiteral("DeactivateConnection"),
            {QVariant::fromValue(QDBusObjectPath(activePath))});
    return true;
}

} // namespace kalmora
