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
#include <optional>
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

// Nothing here waits on NetworkManager: every question is sent without waiting, and the functions
// answer at once from snapshots that the answers fill.
// - The links: each question of the watch (EnumConnections, GetConnectStatus) sends a reading of
//   the active connections unless one is under way, and answers from the last reading that was
//   answered. A reading that differs from the one before is told at once (LinksChanged), so the
//   watch looks again without waiting for its next tick. A link whose properties come late holds
//   back only itself: the reading goes on without it (a link answered before stays as it was last
//   answered), its question stays out, and its answer, when it comes, goes into the links at once.
//   A link is up from the moment it was first listed when its first answer reads it activated,
//   else from the answer that first reads it activated.
// - The profiles (the entries) are read at the start, when NetworkManager answers again after a
//   silence or runs as a new process, and when it says they changed (NewConnection,
//   ConnectionRemoved, Updated). Their log-on secrets are read only for an entry that needs them
//   (ReadEntryDialParams).
// - The commands (dial, hang-up, rename, delete, new log-on data, new entry) are sent without
//   waiting: true means sent; a failure arrives later through the notices, with a German text.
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
    bool EntriesAreTargets() const override { return true; }
    void SetNotices(DialUpNotices notices) override { notices_ = std::move(notices); }
    std::uint64_t EntriesVersion() const override { return entriesVersion_; }
    bool Answered() const override { return usable_ >= 0 && asking_ == 0; }
    // How long before now the link of `handle` was first known to be up.
    std::int64_t FirstSeenEarlierMs(std::uint32_t handle) override;
    bool EnumConnections(std::vector<RASConnEntry>& out) override;
    bool GetConnectStatus(std::uint32_t handle, RASConnStatus& out) override;
    bool HangUp(std::uint32_t handle, std::function<void()> refused = {}) override;

    bool EntryFunctionsUsable() override { return true; }
    bool EnumEntries(std::vector<std::string>& names) override;
    bool GetEntryProperties(const std::string& entry, RASEntryProperties& out) override;
    bool GetEntryDialParams(const std::string& entry, RASDialParams& out) override;
    void ReadEntryDialParams(const std::string& entry, std::function<void(bool read)> ready) override;
    bool SetEntryDialParams(const std::string& entry, const std::string& user, const std::string& password,
                            std::function<void(bool stored)> done = {}) override;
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
    // reason (empty: no such entry) — at once when the entry is unknown. `silent`: NetworkManager
    // did not answer, so the connection may still come up.
    using Activated = std::function<void(const QString& activePath, const std::string& error, bool silent)>;
    void ActivateEntry(const std::string& entry, const std::string& user, const std::string& password,
                       Activated done);
    // Deactivates an active connection that ActivateEntry started (sent without waiting).
    bool DeactivateActive(const QString& activePath);
    QDBusConnection Bus() const { return bus_; }

    // Asks NetworkManager for all its profiles and devices anew (without waiting).
    void Refresh();
    // The snapshot of the profiles has arrived at least once.
    bool EntriesKnown() const { return entriesKnown_; }
    // Commands whose answer is pending.
    bool Pending() const { return pending_ > 0; }
    // A reading of the links is under way.
    bool ReadingLinks() const { return readingLinks_; }

    // Milliseconds NetworkManager may take to answer a command or a question of the profiles
    // before it counts as not answering.
    int TimeoutMs = 3000;
    // The same for a question of a reading of the links. After one went unanswered, no reading
    // is sent and the commands fail at once until NetworkManager answers again (a question sent
    // without waiting tells); the links say nothing meanwhile.
    int LinkTimeoutMs = 1000;
    // How long the question that waits for a silent NetworkManager to answer again may take
    // before the next one is sent: the end of a link is seen this soon after it answers again.
    int ProbeTimeoutMs = 500;
    // NetworkManager restarted (another process answers): a link the new process does not list
    // yet is held as it was until a reading at least this long after the new process's first
    // answer still does not list it, since a new NetworkManager takes a moment to list what runs.
    int RestartHoldMs = 3000;
    // A listed link whose properties NetworkManager has not answered this long after it was
    // first listed is told once (DialUpNotices::Failed); it is taken when they come.
    int LateLinkTellMs = 10000;
    // How long the question of one link's properties (and of its device's names) stays out
    // before it is asked anew: a late answer is still taken meanwhile.
    int LateAnswerMs = 25000;
    // NetworkManager answers at the moment.
    bool Answering() const { return answering_; }
    // The folder of the system's network interfaces ("/sys/class/net"); empty: none is looked
    // at. While NetworkManager is gone from the bus or silent, a link whose interface was seen
    // there has ended when its interface is gone: the watch is told at its next look, so the
    // connection ends when its link did, not when NetworkManager answers again.
    std::string NetFolder;

private:
    struct Profile {
        QString path;           // empty: the new entry's AddConnection has not been answered
        NMSettingsMap settings; // with the secrets of its log-on setting once they were read
        bool secretsRead = false;
        bool changedWhileAdded = false; // changed while its AddConnection was under way
    };
    struct Device {
        QString iface;
        std::uint32_t type = 0;
    };
    // A link handed out as a handle. NetworkManager numbers its active connections anew when it
    // restarts; the same profile active again on the same device after NetworkManager was away
    // (another process answers, or readings failed in between) is the same link, so its handle
    // stays and only its path changes. While NetworkManager answered all along, a new path is a
    // new activation: another connection, however soon after the one before.
    struct Link {
        std::uint32_t handle = 0;
        QString path;
        QString profile; // the profile's uuid (its name when it has none)
        QString device;  // the interface of its first device
        QString ipIface; // the interface the link carries (a PPPoE link's "ppp0")
        QString id;      // the profile's name
        QString type;
        std::uint32_t state = 0; // NetworkManager's state of the active connection
        std::uint32_t span = 0;  // the span of answered readings it was read in
        bool operator==(const Link&) const = default;
    };
    // What is known of an active connection NetworkManager lists (of any type), by its path.
    struct Listed {
        std::int64_t firstListedMs = -1; // ms of a monotonic clock: the first reading that listed it
        std::int64_t upSinceMs = -1;     // first known to be up; -1: not yet
        bool asking = false;             // a question of its properties is out
        bool answered = false;           // its properties were answered at least once
        bool told = false;               // told as late
        std::optional<Link> last;        // a dial-up link as last answered (no handle yet)
    };
    using Answer = std::function<void(const QDBusMessage&)>;
    // Sends a question or command without waiting; `done` gets the answer, or an error when none
    // came within `timeoutMs` (which marks NetworkManager as silent until it answers again,
    // unless `silenceCounts` is false: a question whose lateness holds back only its own link).
    void send(const QString& path, const QString& iface, const QString& method, const QVariantList& args,
              Answer done, int timeoutMs = -1, bool silenceCounts = true);
    // A command: sent unless NetworkManager is silent; `what` names it in the failure notice
    // ("Die Verbindung "x" konnte nicht gewählt werden"). `after` gets its answer, or its
    // failure, before the failure is told.
    void command(const std::string& what, const QString& path, const QString& iface, const QString& method,
                 const QVariantList& args, Answer after = {});
    void failed(const std::string& what, const std::string& reason);
    // ActivateEntry once the stored log-on data are at hand.
    void activateEntry(const std::string& entry, const std::string& user, const std::string& password,
                       Activated done);
    void busyChanged(int by);
    // Asks without waiting whether NetworkManager answers again.
    void probe();
    void silent();
    void answeredAgain();

    // ---- the links ---------------------------------------------------------------------------
    // Sends a reading of the active connections unless one is under way or NetworkManager is
    // silent.
    void readLinks();
    // Asks the properties of the listed active connection `path` (and its device's names); `done`
    // runs once they are in `listed_` (or could not be read).
    void askLink(const QString& path, std::function<void()> done);
    // A listed link's properties are still unanswered LateLinkTellMs after it was first listed:
    // told once.
    void tellLate(const QString& path, std::uint64_t generation);
    // The dial-up links of the last listing that was through, each as last answered.
    std::vector<Link> shownLinks() const;
    // The links as listed by `owner` (NetworkManager's unique name on the bus): a reading that is
    // through, or a late answer to one.
    void linksArrived(std::vector<Link> listed, const QString& owner);
    // The links as last read; false while nothing can be said of them.
    bool linksKnown() const { return answering_ && linksRead_; }
    const Link* linkOf(std::uint32_t handle) const;
    // The link of `handle` was seen in NetFolder and is gone from it now: it is dropped.
    bool goneFromSystem(std::uint32_t handle);
    bool inSystem(const QString& iface) const;
    // The interfaces of a device: `then` runs once they are known (at once when asked before).
    struct DeviceNames {
        QString iface, ipIface;
    };
    void deviceInterface(const QString& devicePath, std::function<void(bool answered, const DeviceNames&)> then);

    // ---- the profiles ------------------------------------------------------------------------
    Profile* findProfile(const std::string& entry);
    Profile* profileAt(const QString& path);
    Profile* profileOfUuid(const QString& uuid);
    // Reads one profile anew (NetworkManager said it is new or changed); `then` runs after.
    void readProfile(const QString& path, std::function<void()> then = {});
    // Takes a profile as NetworkManager has it now: added, replaced or (empty settings) removed.
    void takeProfile(const QString& path, const NMSettingsMap& settings);
    void snapshotArrived(std::vector<Profile> profiles);
    // Runs `change` on the profiles: the version counts a change, and the notice tells when the
    // names changed (or the list arrived for the first time).
    void changeProfiles(const std::function<void()>& change);
    static QStringList namesOf(const std::vector<Profile>& profiles);
    static bool sameProfiles(const std::vector<Profile>& a, const std::vector<Profile>& b);
    // The answer of the AddConnection of the new entry `uuid`.
    void added(const QString& uuid, const QDBusMessage& answer);
    void refreshDevices();
    void subscribe();
    std::string program(const std::string& name) const;

    QDBusConnection bus_;
    IProcessLauncher* launcher_;
    std::function<std::string(const std::string&)> findProgram_;
    DialUpNotices notices_;
    std::vector<Link> links_; // as last read, in NetworkManager's order
    std::map<QString, Listed> listed_; // the active connections of the last listing, by path
    QStringList shownPaths_;           // the paths of the last listing that was through
    std::uint64_t listedGeneration_ = 0; // counts the processes that numbered the paths in listed_
    bool linksRead_ = false;  // the last reading was answered
    std::map<std::uint32_t, QString> inSystem_; // handle → the interface of the link seen in NetFolder
    // Counts the spans of readings answered one after the other by one process: a new span
    // begins after a reading failed or another process answered.
    std::uint32_t span_ = 0;
    bool readingLinks_ = false;
    QString owner_;                  // NetworkManager's unique name on the bus at the last reading
    std::int64_t newProcessAt_ = -1; // ms of a monotonic clock: a new process first answered
    QMap<QString, DeviceNames> deviceNames_; // by device path, as NetworkManager named them
    std::vector<Profile> profiles_;  // the dial-up profiles as last read
    std::map<QString, std::string> deletedWhileAdded_; // uuid → name of new entries deleted before their add was answered
    std::vector<Device> devices_;
    bool entriesKnown_ = false;
    std::uint64_t entriesVersion_ = 0;
    bool refreshing_ = false, refreshAgain_ = false;
    std::set<std::string> dialling_; // entries whose dial is under way
    int pending_ = 0; // commands
    int asking_ = 0;  // every question and command whose answer is pending
    int usable_ = -1; // not yet answered
    bool answering_ = true;
    bool probing_ = false;
    std::unique_ptr<QObject> events_; // owns the pending calls and the signal relay; goes first
};

} // namespace kalmora

Q_DECLARE_METATYPE(kalmora::NMSettingsMap)
