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

// What the user reads when a link asked to end is still there after its time.
inline constexpr const char* kLinkNotEnded = "Die Verbindung konnte nicht getrennt werden!";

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
    // Asks the service to end the watched link and returns at once: the watch sees its end. A
    // link that is still there after HangUpTimeoutMs is told to the user (kLinkNotEnded), once
    // per link. While a hang-up of the link is under way, another one asks nobody and counts as
    // done.
    bool HangUp();
    // pppd's own end (the peer asked to end the link, and asked again when it does not answer)
    // takes a few seconds at most.
    std::int32_t HangUpTimeoutMs = 8000;
    static constexpr std::uint32_t kHangUpStepMs = 250;
    // The link whose hang-up is under way; 0: none.
    std::uint32_t HangUpPending() const { return hangUpHandle_; }
    bool IsConnected() const { return Watch.Handle != 0; }
    std::uint32_t ConnectionHandle() const { return Watch.Handle; }
    std::int32_t LastState() const { return Watch.LastState; }
    void GetConnectionInfo(std::string& entry, std::string& deviceType, std::uint16_t& state, std::string& deviceName);
    // The first running link, 0 when none; and the hang-up of any link by its handle.
    std::uint32_t FirstConnection();
    bool HangUpConnection(std::uint32_t handle);
    // The running links, for the names of the current connection.
    std::vector<RASConnEntry> Connections();

    // ---- entries (IPhonebook) ----------------------------------------------------------
    void ReadEntries() override;
    std::vector<std::string> EntryNames() override;
    std::vector<std::string> EntryPhoneNumbers() override;
    std::string EntryNameOfNumber(const std::string& text) override;
    bool EntriesComplete() override { return complete_; }
    std::string Source() override { return source_; }
    std::string EntryPhoneNumber(const std::string& entry);
    std::string PhoneNumberOfConnection(const std::string& text);
    bool NewEntry();
    bool EditEntry(int index);
    bool DeleteEntry(int index);
    bool RenameEntry(int index);
    bool GetEntryCredentials(const std::string& entry, std::string& phoneNumber, std::string& callbackNumber,
                             std::string& userName, std::string& password, std::string& domain, bool& passwordSaved);
    bool SetEntryCredentials(const std::string& entry, const std::string& userName, const std::string& password);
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
    bool hangUp(std::uint32_t handle);
    // One look whether the link of the pending hang-up is gone, and its deadline.
    void hangUpStep();
    std::uint32_t hangUpHandle_ = 0;
    std::uint32_t hangUpFailedHandle_ = 0; // the link whose hang-up failed was told
    std::int32_t hangUpWaitedMs_ = 0;
    std::unique_ptr<ITimerStepSource> hangUpSteps_;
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
