#pragma once
// The system's dial-up service as the monitors see it: the running dial-up links (watch and
// hang-up) and the dial-up entries (the phonebook). NetworkManager serves it over D-Bus; pppd's
// links and peer files serve as the fall-back; tests give a scripted one.
//
// Only links that may be metered are listed: NetworkManager connections of the dial-up types
// and pppd links that were not started for a VPN. The end of a listed link ends whatever
// connection the program meters, so a VPN must never appear here.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kalmora {

// One running link. The handle is a small number that stays the same while the link lives.
struct RASConnEntry {
    std::uint32_t Handle = 0;
    std::string Entry;      // the entry (profile, peer) that started the link
    std::string DeviceType; // "MODEM", "ISDN", "PPPOE", ...
    std::string DeviceName;
    std::string Interface; // the network interface the link carries ("ppp0"); empty: not known
};

// The state of one link: 2 while it is being set up, 5 while it logs on, 0x2000 up, 0x2001 down.
struct RASConnStatus {
    std::uint32_t State = 0;
    std::uint32_t Error = 0; // 6: the handle is no longer valid
    std::string DeviceType;
    std::string DeviceName;
};

// What an entry stores about its number. Option bit 0x1: the area code belongs to the number.
struct RASEntryProperties {
    std::uint32_t Options = 0;
    std::string AreaCode;
    std::string LocalPhoneNumber;
};

// The log-on data of an entry. The password stays in memory and travels over D-Bus only.
struct RASDialParams {
    std::string PhoneNumber, CallbackNumber, UserName, Password, Domain;
    bool PasswordSaved = false;
};

// What a service tells of its own accord. A command to a service that answers later is sent
// without waiting: its failure (an error, or no answer within its deadline) arrives afterwards as
// a German text, and while any answer is pending the window shows that it is working.
struct DialUpNotices {
    std::function<void(const std::string& text)> Failed;
    std::function<void(bool pending)> Busy;
    // Whether the service is usable has become known (it answered, or it could not be asked).
    std::function<void()> UsableKnown;
    // The names of the entries changed (a list that arrived from the service, a command's result).
    std::function<void()> EntriesChanged;
    // The links or their states changed since the last look: a service that answers later tells
    // so as soon as its answer is in, so the watch need not wait for its next tick.
    std::function<void()> LinksChanged{};
};

class IDialUpService {
public:
    virtual ~IDialUpService() = default;
    // The service answered and can be used. Never waits: a service that has not answered yet is
    // not usable until it does.
    virtual bool Usable() = 0;
    // Where the service's notices go; a service that answers every call at once has none.
    virtual void SetNotices(DialUpNotices) {}
    // Counts the changes of the entry list as the service knows it: a reader reads the list
    // again once it changed (a list that arrived, or a command's result).
    virtual std::uint64_t EntriesVersion() const { return 0; }
    // Every question and command sent to the service has had its answer (or has failed).
    virtual bool Answered() const { return true; }
    // How long before now the link of `handle` that the watch takes now was first known to be up
    // (0: now): a service that lists no link while it does not know which back-end serves keeps
    // the moment one was seen meanwhile, one whose answers came late the moment it was first
    // listed. Asked once per link taken.
    virtual std::int64_t FirstSeenEarlierMs(std::uint32_t /*handle*/) { return 0; }
    // Names the service for the monitor text ("NetworkManager", "pppd").
    virtual std::string Name() const = 0;
    // Each entry is a connection target of its own (a NetworkManager profile): entries that dial
    // the same number ("*99#" of every mobile profile) have no provider in common.
    virtual bool EntriesAreTargets() const { return false; }

    // ---- links -----------------------------------------------------------------------
    // The running links; false when the service could not be asked.
    virtual bool EnumConnections(std::vector<RASConnEntry>& out) = 0;
    // The state of a link; a link that is gone is disconnected (0x2001). False only when the
    // service could not be asked (no answer in time, not on the bus): that says nothing about
    // the link.
    virtual bool GetConnectStatus(std::uint32_t handle, RASConnStatus& out) = 0;
    // Asks to end a link; false when it cannot be asked. A service that answers later calls
    // `refused` when it says no (its silence says nothing: the link's state tells).
    virtual bool HangUp(std::uint32_t handle, std::function<void()> refused = {}) = 0;

    // ---- entries -----------------------------------------------------------------------
    // The entry functions (read, rename, delete) exist.
    virtual bool EntryFunctionsUsable() = 0;
    virtual bool EnumEntries(std::vector<std::string>& names) = 0;
    virtual bool GetEntryProperties(const std::string& entry, RASEntryProperties& out) = 0;
    // The log-on data of an entry as the service has them at hand (a password not read yet is
    // empty and not saved).
    virtual bool GetEntryDialParams(const std::string& entry, RASDialParams& out) = 0;
    // Brings the log-on data of an entry at hand: `ready` runs once GetEntryDialParams answers
    // with them, through the event loop where the service must be asked (false: they could not
    // be read), at once where it keeps them.
    virtual void ReadEntryDialParams(const std::string&, std::function<void(bool read)> ready) {
        if (ready) ready(true);
    }
    // Stores new log-on data; false when they cannot be sent. `done` runs with the result: where
    // the service answers later, once it has (true: stored).
    virtual bool SetEntryDialParams(const std::string& entry, const std::string& user, const std::string& password,
                                    std::function<void(bool stored)> done = {}) = 0;
    virtual bool RenameEntry(const std::string& oldName, const std::string& newName) = 0;
    virtual bool DeleteEntry(const std::string& entry) = 0;
    // New entries can be created from a device and a number.
    virtual bool CanCreateEntries() = 0;
    virtual bool CreateEntry(const std::string& entry, const std::string& phoneNumber, const std::string& device) = 0;
    // The devices a new entry may use, by the names CreateEntry accepts.
    virtual std::vector<std::string> DialUpDevices() = 0;
    // The system's own editor for a new or an existing entry; false when there is none.
    virtual bool NewEntryDialog() = 0;
    virtual bool EditEntryDialog(const std::string& entry) = 0;
    // Starts the link of an entry. False when it could not be started, or a dial of the entry is
    // still under way.
    virtual bool Dial(const std::string& entry) = 0;
};

} // namespace kalmora
