#pragma once
// Dial-up through NetworkManager over D-Bus: the running links are its active connections of the
// dial-up types (PPPoE, mobile broadband, Bluetooth, ADSL), the entries are its connection
// profiles of those types. Log-on data travel to and from NetworkManager over D-Bus only; no
// password is ever put on a command line or into a log.

#include <QDBusConnection>
#include <QMap>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "monitoring/DialUpService.h"

namespace kalmora {

class IProcessLauncher;

// NetworkManager's connection settings: setting name → (key → value).
using NMSettingsMap = QMap<QString, QVariantMap>;

// The connection types that are dial-up links.
bool IsDialUpConnectionType(const QString& type);
// The state of an active connection as a dial-up state: activating 2, activated 0x2000,
// deactivating and deactivated 0x2001, anything else 600 ("Unbekannter Zustand.").
std::uint32_t DialUpStateOfActiveState(std::uint32_t state);

// Nothing here waits on NetworkManager for longer than a watch's question (LinkTimeoutMs): the
// profiles (with the log-on data of their dial-up setting) and the devices are kept as a snapshot
// that questions sent without waiting refresh; the entry functions answer from it at once. The
// commands (dial, hang-up, rename, delete, new log-on data, new entry) are sent without waiting:
// true means sent; a failure arrives later through the notices, with a German text.
class TNetworkManagerDialUp : public IDialUpService {
public:
    // `bus`: the system bus, or a private bus in tests. `findProgram` finds an installed program
    // by name (empty when missing); unset: the program search path. Asks at once, without
    // waiting, whether NetworkManager answers, and reads its profiles when it does.
    TNetworkManagerDialUp(QDBusConnection bus, IProcessLauncher* launcher,
                          std::function<std::string(const std::string&)> findProgram = {});
    ~TNetworkManagerDialUp() override;

    bool Usable() override;
    std::string Name() const override { return "NetworkManager"; }
    void SetNotices(DialUpNotices notices) override { notices_ = std::move(notices); }
    std::uint64_t EntriesVersion() const override { return entriesVersion_; }
    bool Answered() const override { return usable_ >= 0 && pending_ == 0 && !refreshing_ && devicesAsked_ == 0; }
    bool EnumConnections(std::vector<RASConnEntry>& out) override;
    bool GetConnectStatus(std::uint32_t handle, RASConnStatus& out) override;
    bool HangUp(std::uint32_t handle) override;

    bool EntryFunctionsUsable() override { return true; }
    bool EnumEntries(std::vector<std::string>& names) override;
    bool GetEntryProperties(const std::string& entry, RASEntryProperties& out) override;
    bool GetEntryDialParams(const std::string& entry, RASDialParams& out) override;
    bool SetEntryDialParams(const std::string& entry, const std::string& user, const std::string& password) override;
    bool RenameEntry(const std::string& oldName, const std::string& newName) override;
    bool DeleteEntry(const std::string& entry) override;
    bool CanCreateEntries() override { return true; }
    bool CreateEntry(const std::string& entry, const std::string& phoneNumber, const std::string& device) override;
    std::vector<std::string> DialUpDevices() override;
    bool NewEntryDialog() override;
    bool EditEntryDialog(const std::string& entry) override;
    bool Dial(const std::string& entry) override;

    // ---- the dial dialog's dial --------------------------------------------------------------
    // Activates the profile of `entry` with the log-on data typed for this dial: when they differ
    // from the stored ones they are handed to NetworkManager in memory only (nothing written to
    // disk). Sent without waiting; `done` gets the active connection, or an empty path and the
    // reason (empty: no such entry) — at once when the entry is unknown.
    using Activated = std::function<void(const QString& activePath, const std::string& error)>;
    void ActivateEntry(const std::string& entry, const std::string& user, const std::string& password,
                       Activated done);
    // Deactivates an active connection that ActivateEntry started (sent without waiting).
    bool DeactivateActive(const QString& activePath);
    QDBusConnection Bus() const { return bus_; }

    // Asks NetworkManager for its profiles and devices anew (without waiting).
    void Refresh();
    // The snapshot of the profiles has arrived at least once.
    bool EntriesKnown() const { return entriesKnown_; }
    // Commands whose answer is pending.
    bool Pending() const { return pending_ > 0; }

    // Milliseconds NetworkManager may take to answer a command or a question of the snapshot
    // before it counts as not answering.
    int TimeoutMs = 3000;
    // The longest the window waits for an answer to a question of the dial-up watch, which runs
    // on the window's thread. After one such question went unanswered, the watch's questions and
    // the commands fail at once until NetworkManager answers again (a question sent without
    // waiting tells); a failed question changes nothing for the watch.
    int LinkTimeoutMs = 100;
    // How long the question that waits for a silent NetworkManager to answer again may take
    // before the next one is sent: the end of a link is seen this soon after it answers again.
    int ProbeTimeoutMs = 500;
    // How old the snapshot may grow while the watch asks for links before it is read anew (ms).
    int RefreshAfterMs = 5000;
    // NetworkManager answers at the moment.
    bool Answering() const { return answering_; }

private:
    struct Profile {
        QString path;
        NMSettingsMap settings; // with the secrets of its log-on setting
    };
    struct Device {
        QString iface;
        std::uint32_t type = 0;
    };
    // A link handed out as a handle. NetworkManager numbers its active connections anew when it
    // restarts; the same profile active again on the same device is the same link, so its handle
    // stays and only its path changes.
    struct Link {
        QString path;
        QString profile; // the profile's uuid (its name when it has none)
        QString device;  // the interface of its first device
    };
    using Answer = std::function<void(const QDBusMessage&)>;
    // Sends a question or command without waiting; `done` gets the answer, or an error when none
    // came within TimeoutMs (which marks NetworkManager as silent until it answers again).
    void send(const QString& path, const QString& iface, const QString& method, const QVariantList& args,
              Answer done);
    // A command: sent unless NetworkManager is silent; `what` names it in the failure notice
    // ("Die Verbindung "x" konnte nicht gewählt werden"). `after` runs once its answer, or its
    // failure, is through.
    void command(const std::string& what, const QString& path, const QString& iface, const QString& method,
                 const QVariantList& args, std::function<void()> after = {});
    void failed(const std::string& what, const std::string& reason);
    void busyChanged(int by);
    // A question of the watch: bounded by LinkTimeoutMs, none while NetworkManager hangs.
    QDBusMessage linkCall(const QString& path, const QString& iface, const QString& method,
                          const QVariantList& args = {});
    // Asks without waiting whether NetworkManager answers again.
    void probe();
    void silent();
    bool getAll(const QString& path, const QString& iface, QVariantMap& out, bool* gone = nullptr);
    // The interface name of a device (empty for a device that went); false when unanswered.
    bool deviceInterface(const QString& devicePath, QString& iface);
    // The active connection of a handle: its properties and path, looked for anew among the
    // active connections when its path has gone (a restart of NetworkManager). `gone`: the link
    // has ended, as opposed to a question that went unanswered.
    bool activeDialUp(std::uint32_t handle, QVariantMap& props, QString& path, bool* gone);
    const Profile* findProfile(const std::string& entry) const;
    void refreshDevices();
    void snapshotArrived(bool read, std::vector<Profile> profiles);
    std::string program(const std::string& name) const;

    QDBusConnection bus_;
    IProcessLauncher* launcher_;
    std::function<std::string(const std::string&)> findProgram_;
    DialUpNotices notices_;
    std::map<std::uint32_t, Link> links_; // the handles of the links listed last
    std::vector<Profile> profiles_;       // the dial-up profiles as last read
    std::vector<Device> devices_;
    int devicesAsked_ = 0; // readings of the devices whose answers are not all in
    bool entriesKnown_ = false;
    std::uint64_t entriesVersion_ = 0;
    bool refreshing_ = false, refreshAgain_ = false;
    std::int64_t refreshedAt_ = -1; // ms of a monotonic clock; -1: never
    std::set<std::string> dialling_; // entries whose dial is under way
    int pending_ = 0;
    int usable_ = -1; // not yet answered
    bool answering_ = true;
    bool probing_ = false;
    std::unique_ptr<QObject> events_; // owns the pending calls; goes first with this object
};

} // namespace kalmora

Q_DECLARE_METATYPE(kalmora::NMSettingsMap)
