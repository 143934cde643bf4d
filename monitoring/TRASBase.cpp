#include "monitoring/TRASBase.h"

#include "monitoring/RASMessages.h"
#include "platform/qt/TMyTimer32.h"

#include <vector>

namespace kalmora {

TRASBase::TRASBase(IDialUpService* service) : service_(service), timer_(std::make_unique<TMyTimer32>()) {
    timer_->SetEnabled(false);
    timer_->SetInterval(static_cast<std::uint32_t>(Interval));
    timer_->SetPriority(static_cast<TThreadPriority>(Priority));
    timer_->SetOnTimer([this](TMyTimer32*) { PollTick(); });
}

TRASBase::~TRASBase() {
    try {
        Stop();
    } catch (...) {
    }
    try {
        Reset();
    } catch (...) {
    }
}

bool TRASBase::RASUsable() const { return service_ != nullptr && service_->Usable(); }

void TRASBase::setTimer(bool on) { timer_->SetEnabled(on); }
bool TRASBase::TimerRunning() const { return timer_->GetEnabled(); }
void TRASBase::PollNow() { timer_->TickNow(); }

void TRASBase::SetInterval(std::int32_t ms) {
    if (ms == Interval) return;
    Interval = ms;
    timer_->SetInterval(static_cast<std::uint32_t>(ms < 0 ? 0 : ms));
}

void TRASBase::SetPriority(int priority) {
    if (priority == Priority) return;
    Priority = priority;
    if (priority >= tpIdle && priority <= tpTimeCritical) timer_->SetPriority(static_cast<TThreadPriority>(priority));
}

bool TRASBase::Init(std::int32_t interval) {
    const bool usable = RASUsable();
    if (usable) {
        timer_->SetInterval(static_cast<std::uint32_t>(interval < 0 ? 0 : interval));
        Handle = 0;
        Connected = false;
        State = 0;
        LastState = -9000;
        Watching = false;
    }
    return usable;
}

void TRASBase::Start() {
    Connected = false;
    if (TimerRunning() && Watching) Stop();
    LastState = -9000;
    Handle = 0;
    Watching = true;
    setTimer(true);
    if (OnWatching) OnWatching();
}

void TRASBase::Stop() {
    if (!(TimerRunning() && Watching)) return;
    setTimer(false);
    Watching = false;
    if (OnStopped) OnStopped();
    Connected = false;
    LastState = -9000;
}

void TRASBase::Reset() {
    if (Handle != 0) {
        if (OnDisconnect) OnDisconnect();
        Handle = 0;
        Connected = false;
    }
    Stop();
    Watching = false;
}

void TRASBase::GetConnectionInfo(std::string& entry, std::string& deviceType, std::uint16_t& state,
                                 std::string& deviceName) {
    entry.clear();
    deviceType.clear();
    deviceName.clear();
    state = 0;
    if (Handle == 0 || !Connected || service_ == nullptr) return;
    try {
        std::vector<RASConnEntry> links;
        if (service_->EnumConnections(links)) {
            const std::size_t n = links.size() < 10 ? links.size() : 10;
            for (std::size_t i = 0; i < n; ++i)
                if (links[i].Handle == Handle) {
                    entry = links[i].Entry;
                    break;
                }
        }
        RASConnStatus st;
        if (service_->GetConnectStatus(Handle, st)) {
            state = static_cast<std::uint16_t>(st.State);
            if (st.State == kRasConnected || st.State == 5 || st.State == 10) {
                deviceType = st.DeviceType;
                deviceName = st.DeviceName;
            }
        }
    } catch (...) {
        entry.clear();
        deviceType = "MODEM";
        deviceName.clear();
    }
}

void TRASBase::PollTick() {
    setTimer(false);
    const bool wasConnected = Connected;
    std::vector<std::int32_t> states; // the state changes read, reported once the poll is done
    try {
        if (service_ == nullptr) {
            Connected = false;
        } else if (!Connected) {
            std::vector<RASConnEntry> links;
            if (service_->EnumConnections(links) && !links.empty()) {
                Handle = links.front().Handle;
                RASConnStatus st;
                if (!service_->GetConnectStatus(Handle, st)) {
                    Handle = 0;
                } else {
                    State = static_cast<std::uint16_t>(st.State);
                    // While no link is up every tick reports the first link's state.
                    LastState = -9000;
                    states.push_back(State);
                    if (State == kRasConnected) {
                        Connected = true;
                        SeenEarlierMs = service_->FirstSeenEarlierMs(Handle);
                    } else if (State == kRasDisconnected) {
                        Handle = 0;
                    }
                }
            }
        } else if (Handle != 0) {
            RASConnStatus st;
            // A service that could not be asked (it hangs, restarts, left the bus for a moment)
            // says nothing about the link: it is asked again at the next tick. A link that is
            // gone answers "disconnected".
            if (service_->GetConnectStatus(Handle, st)) {
                State = static_cast<std::uint16_t>(st.State);
                if (State != LastState) {
                    LastState = State;
                    states.push_back(State);
                }
                if (State == kRasDisconnected) {
                    Connected = false;
                    Handle = 0;
                }
                if (st.Error == kRasErrorInvalidHandle) {
                    Connected = false;
                    Handle = 0;
                    LastState = -9000;
                    states.push_back(kRasStateHandleInvalid);
                }
            }
        } else {
            Connected = false;
        }
    } catch (...) {
        // A failing poll is retried at the next tick.
    }
    if (Watching) setTimer(true);
    if (states.empty() && Connected == wasConnected) return;
    // The poll is done. A report may wait for the user (the start's new-connection wizard, the
    // messages of the end's store): the watch goes on polling meanwhile, so the link's end, or
    // the next link's start, is seen when it comes.
    timer_->ReleaseTick();
    const std::weak_ptr<bool> alive = alive_;
    for (const std::int32_t state : states) {
        if (OnStateChange) OnStateChange(state);
        if (alive.expired()) return; // the report ended the watch
    }
    if (Connected == wasConnected) return;
    if (!Connected) {
        if (OnDisconnect) OnDisconnect();
        if (alive.expired()) return;
        if (OnWatching) OnWatching();
    } else if (OnConnect) {
        // A link that comes after this one ended while the report still waits (the wizard) is
        // reported too: the connection road keeps it in its order.
        OnConnect(State);
    }
}

} // namespace kalmora
