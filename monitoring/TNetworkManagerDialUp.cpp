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
#include <QStandardPaths>
#include <QUuid>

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
      probes_(std::make_unique<QObject>()) {
    qDBusRegisterMetaType<NMSettingsMap>();
}

TNetworkManagerDialUp::~TNetworkManagerDialUp() = default;

QDBusMessage TNetworkManagerDialUp::call(const QString& path, const QString& iface, const QString& method,
                                         const QVariantList& args) const {
    QDBusMessage m = QDBusMessage::createMethodCall(kService, path, iface, method);
    m.setArguments(args);
    return bus_.call(m, QDBus::Block, TimeoutMs);
}

QDBusMessage TNetworkManagerDialUp::linkCall(const QString& path, const QString& iface, const QString& method,
                                             const QVariantList& args) {
    QDBusMessage m = QDBusMessage::createMethodCall(kService, path, iface, method);
    m.setArguments(args);
    if (!answering_) return m.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.NoReply"), QString());
    QDBusMessage r = bus_.call(m, QDBus::Block, LinkTimeoutMs);
    if (timedOut(r)) {
        answering_ = false;
        probe();
    }
    return r;
}

void TNetworkManagerDialUp::probe() {
    QDBusMessage m = QDBusMessage::createMethodCall(kService, kRoot, kIfaceProps, QStringLiteral("Get"));
    m.setArguments({kIfaceNM, QStringLiteral("Version")});
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(m, TimeoutMs), probes_.get());
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, probes_.get(), [this](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        // Any answer but silence: the service is there again, or gone for good (its questions
        // then fail at once).
        if (timedOut(w->reply()))
            probe();
        else
            answering_ = true;
    });
}

bool TNetworkManagerDialUp::getAll(const QString& path, const QString& iface, QVariantMap& out, bool* gone) {
    const QDBusMessage r = linkCall(path, kIfaceProps, QStringLiteral("GetAll"), {iface});
    if (gone) *gone = !ok(r) && !noAnswer(r);
    if (!ok(r) || r.arguments().isEmpty()) return false;
    out = variantMap(r.arguments().first());
    return true;
}

bool TNetworkManagerDialUp::Usable() {
    if (usable_ < 0) {
        if (!bus_.isConnected()) {
            usable_ = 0;
        } else {
            const QDBusMessage r = call(kRoot, kIfaceProps, QStringLiteral("Get"), {kIfaceNM, QStringLiteral("Version")});
            usable_ = ok(r) ? 1 : 0;
        }
    }
    return usable_ == 1;
}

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
    return ok(call(kRoot, kIfaceNM, QStringLiteral("DeactivateConnection"), {QVariant::fromValue(QDBusObjectPath(path))}));
}

// ---- entries -----------------------------------------------------------------------------

std::vector<TNetworkManagerDialUp::Profile> TNetworkManagerDialUp::profiles() const {
    std::vector<Profile> out;
    const QDBusMessage r = call(kSettingsPath, kIfaceSettings, QStringLiteral("ListConnections"));
    if (!ok(r) || r.arguments().isEmpty()) return out;
    for (const QDBusObjectPath& p : paths(r.arguments().first())) {
        const QDBusMessage s = call(p.path(), kIfaceConnection, QStringLiteral("GetSettings"));
        if (!ok(s) || s.arguments().isEmpty()) continue;
        NMSettingsMap settings = qdbus_cast<NMSettingsMap>(s.arguments().first().value<QDBusArgument>());
        if (!IsDialUpConnectionType(typeOf(settings))) continue;
        out.push_back({p.path(), std::move(settings)});
    }
    return out;
}

bool TNetworkManagerDialUp::findProfile(const std::string& entry, Profile& out) const {
    for (Profile& p : profiles())
        if (idOf(p.settings) == toQ(entry)) {
            out = std::move(p);
            return true;
        }
    return false;
}

bool TNetworkManagerDialUp::EnumEntries(std::vector<std::string>& names) {
    names.clear();
    const QDBusMessage r = call(kSettingsPath, kIfaceSettings, QStringLiteral("ListConnections"));
    if (!ok(r)) return false;
    for (const Profile& p : profiles()) names.push_back(fromQ(idOf(p.settings)));
    return true;
}

bool TNetworkManagerDialUp::GetEntryProperties(const std::string& entry, RASEntryProperties& out) {
    Profile p;
    if (!findProfile(entry, p)) return false;
    out = {};
    const QString setting = logOnSetting(typeOf(p.settings));
    out.LocalPhoneNumber = fromQ(p.settings.value(setting).value(QStringLiteral("number")).toString());
    return true;
}

NMSettingsMap TNetworkManagerDialUp::withSecrets(const Profile& p, const QString& setting) const {
    NMSettingsMap settings = p.settings;
    const QDBusMessage r = call(p.path, kIfaceConnection, QStringLiteral("GetSecrets"), {setting});
    if (ok(r) && !r.arguments().isEmpty()) {
        const NMSettingsMap secrets = qdbus_cast<NMSettingsMap>(r.arguments().first().value<QDBusArgument>());
        for (auto s = secrets.begin(); s != secrets.end(); ++s)
            for (auto v = s.value().begin(); v != s.value().end(); ++v) settings[s.key()][v.key()] = v.value();
    }
    return settings;
}

bool TNetworkManagerDialUp::update(const Profile& p, const NMSettingsMap& settings) const {
    return ok(call(p.path, kIfaceConnection, QStringLiteral("Update"), {QVariant::fromValue(settings)}));
}

bool TNetworkManagerDialUp::GetEntryDialParams(const std::string& entry, RASDialParams& out) {
    Profile p;
    if (!findProfile(entry, p)) return false;
    out = {};
    const QString setting = logOnSetting(typeOf(p.settings));
    const NMSettingsMap s = withSecrets(p, setting);
    out.PhoneNumber = fromQ(s.value(setting).value(QStringLiteral("number")).toString());
    out.UserName = fromQ(s.value(setting).value(QStringLiteral("username")).toString());
    out.Password = fromQ(s.value(setting).value(QStringLiteral("password")).toString());
    out.PasswordSaved = !out.Password.empty();
    return true;
}

bool TNetworkManagerDialUp::SetEntryDialParams(const std::string& entry, const std::string& user,
                                               const std::string& password) {
    Profile p;
    if (!findProfile(entry, p)) return false;
    const QString setting = logOnSetting(typeOf(p.settings));
    NMSettingsMap s = withSecrets(p, setting);
    s[setting][QStringLiteral("username")] = toQ(user);
    s[setting][QStringLiteral("password")] = toQ(password);
    return update(p, s);
}

bool TNetworkManagerDialUp::RenameEntry(const std::string& oldName, const std::string& newName) {
    Profile p;
    if (newName.empty() || !findProfile(oldName, p)) return false;
    NMSettingsMap s = withSecrets(p, logOnSetting(typeOf(p.settings)));
    s[QStringLiteral("connection")][QStringLiteral("id")] = toQ(newName);
    return update(p, s);
}

bool TNetworkManagerDialUp::DeleteEntry(const std::string& entry) {
    Profile p;
    if (!findProfile(entry, p)) return false;
    return ok(call(p.path, kIfaceConnection, QStringLiteral("Delete")));
}

std::vector<std::string> TNetworkManagerDialUp::DialUpDevices() {
    std::vector<std::string> out;
    const QDBusMessage r = call(kRoot, kIfaceNM, QStringLiteral("GetDevices"));
    if (!ok(r) || r.arguments().isEmpty()) return out;
    for (const QDBusObjectPath& d : paths(r.arguments().first())) {
        QVariantMap props;
        if (!getAll(d.path(), kIfaceDevice, props)) continue;
        const uint type = props.value(QStringLiteral("DeviceType")).toUInt();
        if (type == kDeviceModem || type == kDeviceEthernet)
            out.push_back(fromQ(props.value(QStringLiteral("Interface")).toString()));
    }
    return out;
}

bool TNetworkManagerDialUp::CreateEntry(const std::string& entry, const std::string& phoneNumber,
                                        const std::string& device) {
    // A modem dials the number as a mobile-broadband profile; an Ethernet device carries PPPoE.
    std::uint32_t deviceType = 0;
    const QDBusMessage r = call(kRoot, kIfaceNM, QStringLiteral("GetDevices"));
    if (ok(r) && !r.arguments().isEmpty())
        for (const QDBusObjectPath& d : paths(r.arguments().first())) {
            QVariantMap props;
            if (getAll(d.path(), kIfaceDevice, props) && props.value(QStringLiteral("Interface")).toString() == toQ(device))
                deviceType = props.value(QStringLiteral("DeviceType")).toUInt();
        }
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
    return ok(call(kSettingsPath, kIfaceSettings, QStringLiteral("AddConnection"), {QVariant::fromValue(s)}));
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
    Profile p;
    if (editor.empty() || launcher_ == nullptr || !findProfile(entry, p)) return false;
    const QString uuid = p.settings.value(QStringLiteral("connection")).value(QStringLiteral("uuid")).toString();
    if (uuid.isEmpty()) return false;
    return launcher_->startDetached(editor, {"--edit=" + fromQ(uuid)}, "");
}

bool TNetworkManagerDialUp::Dial(const std::string& entry) {
    Profile p;
    if (!findProfile(entry, p)) return false;
    return ok(call(kRoot, kIfaceNM, QStringLiteral("ActivateConnection"),
                   {QVariant::fromValue(QDBusObjectPath(p.path)), QVariant::fromValue(QDBusObjectPath("/")),
                    QVariant::fromValue(QDBusObjectPath("/"))}));
}

// ---- the dial dialog's dial ----------------------------------------------------------------

bool TNetworkManagerDialUp::ActivateEntry(const std::string& entry, const std::string& user,
                                          const std::string& password, QString& activePath, std::string& error) {
    activePath.clear();
    error.clear();
    Profile p;
    if (!findProfile(entry, p)) return false;
    const QString setting = logOnSetting(typeOf(p.settings));
    NMSettingsMap s = withSecrets(p, setting);
    const QVariantMap& logOn = s.value(setting);
    if (logOn.value(QStringLiteral("username")).toString() != toQ(user) ||
        logOn.value(QStringLiteral("password")).toString() != toQ(password)) {
        s[setting][QStringLiteral("username")] = toQ(user);
        s[setting][QStringLiteral("password")] = toQ(password);
        constexpr uint kUpdateInMemory = 0x2;
        const QDBusMessage r = call(p.path, kIfaceConnection, QStringLiteral("Update2"),
                                    {QVariant::fromValue(s), kUpdateInMemory, QVariantMap{}});
        if (!ok(r)) {
            error = fromQ(r.errorMessage());
            return false;
        }
    }
    const QDBusMessage r = call(kRoot, kIfaceNM, QStringLiteral("ActivateConnection"),
                                {QVariant::fromValue(QDBusObjectPath(p.path)), QVariant::fromValue(QDBusObjectPath("/")),
                                 QVariant::fromValue(QDBusObjectPath("/"))});
    if (!ok(r) || r.arguments().isEmpty()) {
        error = fromQ(r.errorMessage());
        return false;
    }
    activePath = qdbus_cast<QDBusObjectPath>(r.arguments().first()).path();
    return numberOf(activePath) != 0;
}

bool TNetworkManagerDialUp::DeactivateActive(const QString& activePath) {
    if (numberOf(activePath) == 0) return false;
    return ok(call(kRoot, kIfaceNM, QStringLiteral("DeactivateConnection"), {QVariant::fromValue(QDBusObjectPath(activePath))}));
}

} // namespace kalmora
