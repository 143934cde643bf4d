#pragma once
// The dial-up watch: a timer-paced poll that notices when a dial-up link comes up, changes its
// state and goes down. It asks the dial-up service (NetworkManager or pppd) once per tick.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "monitoring/DialUpService.h"

namespace kalmora {

class TMyTimer32;

// Thread priorities as the settings store them: 0 idle .. 6 time-critical.
inline constexpr int kPriorityHigher = 4;
inline constexpr int kPriorityTimeCritical = 6;

class TRASBase {
public:
    // `service` may be null: then dial-up is not usable and the watch stays idle.
    explicit TRASBase(IDialUpService* service);
    ~TRASBase();
    TRASBase(const TRASBase&) = delete;
    TRASBase& operator=(const TRASBase&) = delete;

    std::uint32_t Handle = 0;      // the watched link; 0 = none
    bool Watching = false;         // the poll timer is meant to run
    bool Connected = false;        // the watched link is up
    std::uint16_t State = 0;       // the last state read
    std::int32_t Interval = 1000;  // ms
    int Priority = kPriorityHigher;
    std::int32_t LastState = -9000; // last state reported; -9000 = none
    // How long before it was taken the held link was first seen (IDialUpService::FirstSeenEarlierMs).
    std::int64_t SeenEarlierMs = 0;

    std::function<void(std::uint16_t state)> OnConnect;
    std::function<void()> OnDisconnect;
    std::function<void()> OnWatching; // the watch started, and again after every end of a link
    std::function<void()> OnStopped;
    std::function<void(std::int32_t state)> OnStateChange;

    // The dial-up service answered when the program started.
    bool RASUsable() const;
    void SetInterval(std::int32_t ms);
    void SetPriority(int priority);
    // Prepares the watch; returns whether dial-up is usable.
    bool Init(std::int32_t interval);
    void Start();
    // Disarms the watch without reporting an end.
    void Stop();
    // Reports the end of a held link and disarms the watch.
    void Reset();
    void GetConnectionInfo(std::string& entry, std::string& deviceType, std::uint16_t& state, std::string& deviceName);

    // One poll; the timer calls it on the main thread. OnConnect may open a window that waits
    // for the user (the new-connection wizard): the link is polled on meanwhile, so OnDisconnect
    // can come while OnConnect still runs, and so can the next link's OnConnect once that one has
    // ended (the connection road keeps such a start in its order).
    void PollTick();
    // Polls now, unless a poll runs: the service has news of its links (DialUpNotices::LinksChanged).
    void PollNow();
    // The poll timer is switched on.
    bool TimerRunning() const;
    IDialUpService* Service() const { return service_; }
    TMyTimer32& Timer() { return *timer_; }

private:
    void setTimer(bool on);
    IDialUpService* service_;
    std::unique_ptr<TMyTimer32> timer_; // the poll timer, created switched off
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true); // goes with this object
};

} // namespace kalmora
