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

class TNetworkManagerDialUp : public IDialUpService {
public:
    // `bus`: the system bus, or a private bus in tests. `findProgram` finds an installed program
    // by name (empty when missing); unset: the program search path.
    TNetworkManagerDialUp(QDBusConnection bus, IProcessLauncher* launcher,
                          std::function<std::string(const std::string&)> findProgram = {});
    ~TNetworkManagerDialUp() override;

    bool Usable() override;
    std::string Name() const override { return "NetworkManager"; }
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
    // disk). `activePath` is the active connection; `error` NetworkManager's message on failure.
    bool ActivateEntry(const std::string& entry, const std::string& user, const std::string& password,
                       QString& activePath, std::string& error);
    // Deactivates an active connection that ActivateEntry started.
    bool DeactivateActive(const QString& activePath);
    QDBusConnection Bus() const { return bus_; }

    // Milliseconds a call may take before NetworkManager counts as not answering.
    int TimeoutMs = 3000;
    // The same for the questions of the dial-up watch, which runs on the window's thread: a
    // NetworkManager that hangs must not hang the window. After one such question went
    // unanswered, the watch's questions fail at once until NetworkManager answers again (a
    // question sent without waiting tells); a failed question changes nothing for the watch.
    int LinkTimeoutMs = 300;
    // The watch's questions go unanswered at the moment.
    bool Answering() const { return answering_; }

private:
    struct Profile {
        QString path;
        NMSettingsMap settings;
    };
    // A link handed out as a handle. NetworkManager numbers its active connections anew when it
    // restarts; the same profile active again on the same device is the same link, so its handle
    // stays and only its path changes.
    struct Link {
        QString path;
        QString profile; // the profile's uuid (its name when it has none)
        QString device;  // the interface of its first device
    };
    QDBusMessage call(const QString& path, const QString& iface, const QString& method,
                      const QVariantList& args = {}) const;
    // A question of the watch: bounded by LinkTimeoutMs, none while NetworkManager hangs.
    QDBusMessage linkCall(const QString& path, const QString& iface, const QString& method,
                          const QVariantList& args = {});
    // Asks without waiting whether NetworkManager answers again.
    void probe();
    bool getAll(const QString& path, const QString& iface, QVariantMap& out, bool* gone = nullptr);
    // The interface name of a device (empty for a device that went); false when unanswered.
    bool deviceInterface(const QString& devicePath, QString& iface);
    // The active connection of a handle: its properties and path, looked for anew among the
    // active connections when its path has gone (a restart of NetworkManager). `gone`: the link
    // has ended, as opposed to a question that went unanswered.
    bool activeDialUp(std::uint32_t handle, QVariantMap& props, QString& path, bool* gone);
    std::vector<Profile> profiles() const;
    bool findProfile(const std::string& entry, Profile& out) const;
    // The settings of a profile with the secrets of its log-on setting merged in.
    NMSettingsMap withSecrets(const Profile& p, const QString& setting) const;
    bool update(const Profile& p, const NMSettingsMap& settings) const;
    std::string program(const std::string& name) const;

    QDBusConnection bus_;
    IProcessLauncher* launcher_;
    std::function<std::string(const std::string&)> findProgram_;
    std::map<std::uint32_t, Link> links_; // the handles of the links listed last
    int usable_ = -1; // not yet asked
    bool answering_ = true;
    std::unique_ptr<QObject> probes_; // owns the pending probe; goes with this object
};

} // namespace kalmora

Q_DECLARE_METATYPE(kalmora::NMSettingsMap)
