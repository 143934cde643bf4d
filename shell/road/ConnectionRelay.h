#pragma once
// The one door to the start and the end of a metered connection for the monitor control, the
// exit and the requests of other programs. It passes them to the connection road (when one is
// bound) and tells the listeners (the logind delay lock, the traffic monitor's requests), after
// each start and end and whenever the road's metering changes.
// Without a road it only keeps the Metering flag.

#include <functional>
#include <vector>

#include "shell/main/MainState.h"
#include "shell/main/ShellSeams.h"

namespace kalmora {

class ConnectionRelay : public IConnectionLifecycle {
public:
    explicit ConnectionRelay(MainState& state) : state_(state) {}

    IConnectionLifecycle* road = nullptr;
    // Called with the new Metering state after each start and end.
    std::vector<std::function<void(bool metering)>> listeners;

    void ConnectionStarted(std::int16_t source, bool resumed, std::int64_t seenMsAgo) override {
        if (road)
            road->ConnectionStarted(source, resumed, seenMsAgo);
        else
            state_.Metering = true;
        notify();
    }
    void ConnectionEnded() override {
        if (road)
            road->ConnectionEnded();
        else
            state_.Metering = false;
        notify();
    }
    void EndEveryConnection() override {
        if (road)
            road->EndEveryConnection();
        else
            state_.Metering = false;
        notify();
    }
    void KeepStartsUntilMetering() override {
        if (road) road->KeepStartsUntilMetering();
    }
    void BeginMetering() override {
        if (road) road->BeginMetering();
        notify();
    }
    bool MeteringTimerRunning() const override { return road && road->MeteringTimerRunning(); }
    bool ConnectionMetered() const override { return road ? road->ConnectionMetered() : state_.Metering; }
    bool EndAwaited() const override { return road ? road->EndAwaited() : state_.Metering; }
    bool ConnectionsUnstored() const override { return road && road->ConnectionsUnstored(); }
    // Tells the listeners the Metering state now: also called when the road changes it by itself
    // (a start it held until the connection before was stored; the end, as soon as the record
    // is stored, before the end's notices).
    void TellListeners() { notify(); }

private:
    void notify() {
        for (auto& l : listeners) l(state_.Metering);
    }
    MainState& state_;
};

} // namespace kalmora
