#pragma once
// The program's handle on dial-up: the watch of the running link (passed through to the monitor
// hub), the dial-up entries with their phone numbers, their log-on data, dialing and hang-up.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "monitoring/DialUpService.h"
#include "monitoring/TRASBase.h"
#include "settings/Services.h"

namespace kalmora {

class IDialUpUi;
class ITimerStepSource;

// True for a whole number: digits with an optional sign.
bool IsWholeNumber(const std::string& text);
// The entry name without the characters . \ / : * ? " < > |
std::string CleanEntryName(const std::string& name);

class TRAS : public IPhonebook {
public:
    // `service` may be null (dial-up not usable); `messages` asks before a delete, `ui` opens
    // the input box, the device choice and the dial dialog (either may be null: declined).
    TRAS(IDialUpService* service, IMessages* messages, IDialUpUi* ui);
    ~TRAS() override;
    TRAS(const TRAS&) = delete;
    TRAS& operator=(const TRAS&) = delete;

    bool Active = false;      // the watch was started and not stopped since
    bool WatchUsable = false; // the watch's Init succeeded
    std::string DeviceName;   // of the watched link, from the last GetConnectionInfo
    std::string EntryName;    // of the watched link, from the last GetConnectionInfo
    std::int32_t Interval = 1000;
    int Priority = kPriorityTimeCritical;

    std::function<void(std::uint16_t)> OnConnect;
    std::function<void()> OnDisconnect, OnWatching, OnStopped;
    std::function<void(std::int32_t)> OnStateChange;

    // ---- watch --------------------------------------------------------------------------
    bool RASUsable() const;
    bool EntryFunctionsUsable() const;
    void SetInterval(std::int32_t ms);
    void SetPriority(int priority);
    bool Init(std::int32_t interval);
    void Start();
    void Stop();
    void Reset();
    bool IsWatching() const { return Watch.Watching && Watch.TimerRunning(); }
    // Asks the service to end the watched link and returns at once (false: it could not be
    // asked). `outcome` runs once the link has gone (true) or is still there after
    // HangUpTimeoutMs or the service refused (false); the caller tells the user. While a hang-up
    // of the link is under way, another one asks nobody and ends with the same outcome; hang-ups
    // of different links each keep their own time.
    bool HangUp(HangUpOutcome outcome);
    // pppd's own end (the peer asked to end the link, and asked again when it does not answer)
    // takes a few seconds at most.
    std::int32_t HangUpTimeoutMs = 8000;
    static constexpr std::uint32_t kHangUpStepMs = 250;
    // A hang-up of the link is under way.
    bool HangUpPending(std::uint32_t handle) const;
    bool IsConnected() const { return Watch.Handle != 0; }
    std::uint32_t ConnectionHandle() const { return Watch.Handle; }
    std::int32_t LastState() const { return Watch.LastState; }
    void GetConnectionInfo(std::string& entry, std::string& deviceType, std::uint16_t& state, std::string& deviceName);
    // The first running link, 0 when none; and the hang-up of any link by its handle.
    std::uint32_t FirstConnection();
    bool HangUpConnection(std::uint32_t handle, HangUpOutcome outcome);
    // The running links, for the names of the current connection.
    std::vector<RASConnEntry> Connections();

    // ---- entries (IPhonebook) ----------------------------------------------------------
    void ReadEntries() override;
    std::vector<std::string> EntryNames() override;
    std::vector<std::string> EntryPhoneNumbers() override;
    std::string EntryNameOfNumber(const std::string& text) override;
    bool EntriesComplete() override { return complete_; }
    std::string Source() override { return source_; }
    // Each entry is a connection target of its own (IDialUpService::EntriesAreTargets).
    bool EntriesAreTargets() const { return service_ != nullptr && service_->EntriesAreTargets(); }
    std::string EntryPhoneNumber(const std::string& entry);
    std::string PhoneNumberOfConnection(const std::string& text);
    bool NewEntry();
    bool EditEntry(int index);
    bool DeleteEntry(int index);
    bool RenameEntry(int index);
    // The log-on data of an entry as the service has them at hand; ReadEntryCredentials brings
    // them at hand first (`ready` runs once they are, at once where the service keeps them).
    void ReadEntryCredentials(const std::string& entry, std::function<void(bool read)> ready);
    bool GetEntryCredentials(const std::string& entry, std::string& phoneNumber, std::string& callbackNumber,
                             std::string& userName, std::string& password, std::string& domain, bool& passwordSaved);
    // Sends new log-on data; `done` gets the service's result (where it answers later, then).
    bool SetEntryCredentials(const std::string& entry, const std::string& userName, const std::string& password,
                             std::function<void(bool stored)> done = {});
    bool CreateProviderEntry(std::string& entry, const std::string& phoneNumber, const std::string& userName,
                             const std::string& password);

    // ---- dialing ---------------------------------------------------------------------------
    bool ShowDialDialog(int index, bool automatic);
    bool DialEntry(const std::string& entry);
    // Starts the link of an entry directly (the dial dialog's work).
    bool Dial(const std::string& entry);

    // ---- second channel: there is no multilink ISDN on this system -------------------------
    bool SecondChannelConnected(std::uint32_t) { return false; }
    bool HangUpSecondChannel(std::uint32_t) { return false; }
    bool IsMultilinkEntry(std::uint32_t) { return false; }
    bool DialSecondChannel(std::uint32_t) { return false; }

    TRASBase Watch;

private:
    // The hang-up of `handle` through the service, once while one is under way.
    bool hangUp(std::uint32_t handle, HangUpOutcome outcome);
    // One look whether the links of the pending hang-ups are gone, and their deadlines.
    void hangUpStep();
    // Ends the pending hang-up of `handle`: its outcomes learn whether the link went.
    void hangUpEnded(std::uint32_t handle, bool ended);
    struct PendingHangUp {
        std::uint32_t handle = 0;
        std::int32_t waitedMs = 0;
        std::vector<HangUpOutcome> outcomes;
    };
    std::vector<PendingHangUp> hangUps_;
    std::unique_ptr<ITimerStepSource> hangUpSteps_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true); // goes with this object
    // The lists are empty, or were read from another service than the one serving now.
    bool readNeeded() const;
    std::string entryAt(int index);
    // The number of an entry (empty when the service keeps none); false when its properties
    // could not be read.
    bool numberOf(const std::string& entry, std::string& number);
    IDialUpService* service_;
    IMessages* messages_;
    IDialUpUi* ui_;
    std::vector<std::string> names_, numbers_;
    bool complete_ = false; // the last read got every entry and its number
    std::string source_;    // the service the last read asked; empty: none was asked
    std::uint64_t version_ = 0; // of the service's entry list at the last read
};

} // namespace kalmora
