#pragma once
// Chooses the system's dial-up service: NetworkManager on the system bus when it answers, else
// pppd's links and peers. Nothing waits for NetworkManager: the fall-back serves from the start,
// and NetworkManager takes over once it has answered (at once, when it answers at the start; or
// later, when it is silent or not on the bus then).

#include <QDBusConnection>

#include <functional>
#include <map>
#include <memory>

#include "monitoring/DialUpService.h"
#include "monitoring/TPppdDialUp.h"

class QObject;

class QTimer;

namespace kalmora {

class IProcessLauncher;

// The dial-up service the program uses. NetworkManager when it answers at the start; while it is
// silent, the fall-back (pppd), and NetworkManager is asked again without waiting (a question
// whenever the last one went unanswered, or when its name appears on the bus). Once it answers,
// it serves from the moment no link of the fall-back is held. Every call goes to the service in
// use; none serves, every call fails.
//
// Until the first question has its answer (or its silence) no back-end is chosen: no link is
// listed, so none is named or classified by a back-end that is not the one that serves, and the
// moment a link was first seen meanwhile is kept for the link listed once the choice is made.
// While NetworkManager serves, the fall-back's links (a pppd that was dialled while it was
// silent, or by hand) are listed after its own, under handles of their own.
class TDialUpChoice : public IDialUpService {
public:
    using Maker = std::function<std::unique_ptr<IDialUpService>()>;
    // `makeNetworkManager` makes NetworkManager's service on `bus`: it is asked at once whether
    // it answers, and made anew when it answers later. `fallBack` serves while it is silent (null:
    // none).
    TDialUpChoice(QDBusConnection bus, Maker makeNetworkManager, std::unique_ptr<IDialUpService> fallBack);
    ~TDialUpChoice() override;
    TDialUpChoice(const TDialUpChoice&) = delete;
    TDialUpChoice& operator=(const TDialUpChoice&) = delete;

    // The service in use; null when none serves.
    IDialUpService* Current() const { return current_; }
    // The fall-back serves because NetworkManager was silent, and NetworkManager is waited for.
    bool WaitingForNetworkManager() const { return waiting_; }

    // Whether the service in use may change now; empty: at any time. The program says no while
    // its dial-up watch holds a link of the service in use.
    std::function<bool()> MayChange;
    // Told after NetworkManager took over; empty: nobody is told.
    std::function<void()> OnChanged;
    // How long a question to NetworkManager may take, and how long a change that may not be made
    // yet waits before it is tried again (ms).
    int ProbeTimeoutMs = 3000;
    int RetryMs = 1000;

    bool Usable() override;
    std::string Name() const override;
    bool EntriesAreTargets() const override;
    // The notices of the service in use (and of the services that take over later).
    void SetNotices(DialUpNotices notices) override;
    std::uint64_t EntriesVersion() const override;
    // NetworkManager's first answer is in (or it is not on the bus), and the service in use has
    // had every answer.
    bool Answered() const override;
    std::int64_t FirstSeenEarlierMs(std::uint32_t handle) override;
    // The fall-back's links while NetworkManager serves: their handles with this bit.
    static constexpr std::uint32_t kFallBackHandle = 0x40000000u;
    bool EnumConnections(std::vector<RASConnEntry>& out) override;
    bool GetConnectStatus(std::uint32_t handle, RASConnStatus& out) override;
    bool HangUp(std::uint32_t handle, std::function<void()> refused = {}) override;
    // No back-end is chosen yet (NetworkManager's first answer is out).
    bool Choosing() const { return choosing_; }
    bool EntryFunctionsUsable() override;
    bool EnumEntries(std::vector<std::string>& names) override;
    bool GetEntryProperties(const std::string& entry, RASEntryProperties& out) override;
    bool GetEntryDialParams(const std::string& entry, RASDialParams& out) override;
    void ReadEntryDialParams(const std::string& entry, std::function<void(bool)> ready) override;
    bool SetEntryDialParams(const std::string& entry, const std::string& user, const std::string& password,
                            std::function<void(bool)> done = {}) override;
    bool RenameEntry(const std::string& oldName, const std::string& newName) override;
    bool DeleteEntry(const std::string& entry) override;
    bool CanCreateEntries() override;
    bool CreateEntry(const std::string& entry, const std::string& phoneNumber, const std::string& device) override;
    std::vector<std::string> DialUpDevices() override;
    bool NewEntryDialog() override;
    bool EditEntryDialog(const std::string& entry) override;
    bool Dial(const std::string& entry) override;

private:
    // Asks NetworkManager without waiting whether it answers (one question at a time).
    void probe();
    // NetworkManager answered: its service is made, and takes over when it may.
    void answered();
    void takeOver();
    // Runs `step` once after RetryMs (a later call replaces an earlier one not yet run).
    void later(void (TDialUpChoice::*step)());
    // The service a handle's link belongs to, and its handle there; null when none serves.
    IDialUpService* serviceOf(std::uint32_t& handle) const;

    QDBusConnection bus_;
    Maker makeNetworkManager_;
    std::unique_ptr<IDialUpService> networkManager_, fallBack_;
    std::unique_ptr<IDialUpService> arrived_; // NetworkManager answered; serves once it may
    IDialUpService* current_ = nullptr;
    bool waiting_ = false;
    bool probing_ = false;
    bool arrivedKnown_ = false; // the arrived service knows whether it is usable
    DialUpNotices notices_;
    bool askAgain_ = false; // the name appeared while a question was under way
    bool choosing_ = false;
    std::int64_t seenWhileChoosing_ = -1; // ms of a monotonic clock: a link was first seen
    // While NetworkManager serves: the fall-back's links by their own handle, with the moment
    // (ms of a monotonic clock) each was first seen, also while NetworkManager's reading was out.
    std::map<std::uint32_t, std::int64_t> fallBackSeen_;
    void (TDialUpChoice::*retryStep_)() = nullptr;
    std::unique_ptr<QObject> events_; // owns the watcher, the pending question and the retry; goes first
    QTimer* retry_ = nullptr;         // a child of events_
};

// NetworkManager on `bus` when it answers, else pppd under `roots` until NetworkManager answers;
// null when neither serves at the start.
std::unique_ptr<TDialUpChoice> OpenDialUp(const QDBusConnection& bus, const PppdRoots& roots,
                                          IProcessLauncher* launcher);
// The same on the system bus and the system's folders.
std::unique_ptr<TDialUpChoice> OpenSystemDialUp(IProcessLauncher* launcher);

} // namespace kalmora
