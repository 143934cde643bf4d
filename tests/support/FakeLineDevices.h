/*
 * Stands in for a telephone line layer so that a test can play a call without hardware. The test
 * fills the public fields first, and the overrides answer from them, with a device's id being its
 * index in the device list. Initialize keeps the caller's callback, and the two message senders
 * then run it synchronously on the test's own thread. A log records the start, open, close,
 * shutdown and deallocation requests in the order they came.
 */
#pragma once
// A line-device layer of pretend telephone devices (header-only): lists the devices a test
// sets up, records what the monitor asks, and injects the messages of a scripted call.

#include <map>
#include <string>
#include <vector>

#include "platform/LineDevices.h"

namespace kalmora::test {

class FakeLineDevices : public ILineDeviceLayer {
public:
    struct Device {
        LineDeviceCaps caps;
        // False makes NegotiateVersion refuse this device although it is still counted and its
        // caps can be read.
        bool negotiates = true;
    };
    std::vector<Device> devices;
    std::int32_t initResult = 0;
    std::vector<std::int32_t> openResults; // taken one per Open; empty: 0
    std::map<std::uint64_t, LineCallInfo> calls;
    std::vector<std::string> log; // "init", "open 0", "close", "shutdown", "dealloc 7", ...
    bool initialised = false, open = false;

    // Adds a data-modem device that can dial and speak.
    void addModem(std::string name) {
        Device d;
        d.caps.name = std::move(name);
        d.caps.lineFeatures = 8;
        d.caps.bearerModes = 1;
        d.caps.mediaModes = 16;
        d.caps.maxRate = 56000;
        devices.push_back(d);
    }
    // Sends a call-state message for `call` (as the opened line's callback gets it).
    void callState(std::uint64_t call, std::uint32_t state, std::uint32_t p2 = 0, std::uint32_t p3 = 0) {
        // The callback runs before this returns, so an entry in calls that the receiver will ask
        // for must be set beforehand. Without a successful Initialize the message is dropped.
        LineMessage m;
        m.kind = LineMessage::CallState;
        m.call = call;
        m.param1 = state;
        m.param2 = p2;
        m.param3 = p3;
        if (callback_) callback_(m);
    }
    void deviceState(std::uint32_t state, std::uint32_t detail = 0) {
        LineMessage m;
        m.kind = LineMessage::DeviceState;
        m.param1 = state;
        m.param2 = detail;
        if (callback_) callback_(m);
    }

    std::int32_t Initialize(const std::string&, Callback callback, std::uint32_t& count) override {
        log.push_back("init");
        // Only a negative result fails, and it leaves callback_ and count untouched. The log entry
        // is already made, so failed attempts show up too.
        if (initResult < 0) return initResult;
        callback_ = std::move(callback);
        initialised = true;
        // Counted once here: a device added later is reachable by its index but not in this
        // number.
        count = static_cast<std::uint32_t>(devices.size());
        return 0;
    }
    std::int32_t NegotiateVersion(std::uint32_t device, std::uint32_t, std::uint32_t high,
                                  std::uint32_t& version) override {
        if (device >= devices.size()) return kLineErrNoDevice;
        if (!devices[device].negotiates) return LineError(2);
        version = high;
        return 0;
    }
    std::int32_t GetDevCaps(std::uint32_t device, std::uint32_t, LineDeviceCaps& caps) override {
        if (device >= devices.size()) return kLineErrNoDevice;
        caps = devices[device].caps;
        return 0;
    }
    std::int32_t GetDevStatus(LineDeviceStatus& status) override {
        status = {1, 32768, 65535};
        return 0;
    }
    std::int32_t Open(std::uint32_t device, std::uint32_t, std::uint32_t privileges, std::uint32_t media) override {
        log.push_back("open " + std::to_string(device) + " priv " + std::to_string(privileges) + " media " +
                      std::to_string(media));
        std::int32_t r = 0;
        // With openResults {-5, 0} the first Open returns -5 and leaves open false, the second
        // succeeds, and later ones return 0 because the list is empty.
        if (!openResults.empty()) {
            r = openResults.front();
            openResults.erase(openResults.begin());
        }
        open = r == 0;
        return r;
    }
    std::int32_t SetStatusMessages(std::uint32_t, std::uint32_t) override { return 0; }
    std::int32_t GetCallInfo(std::uint64_t call, LineCallInfo& info) override {
        auto it = calls.find(call);
        if (it == calls.end()) return LineError(24);
        info = it->second;
        return 0;
    }
    std::int32_t DeallocateCall(std::uint64_t call) override {
        log.push_back("dealloc " + std::to_string(call));
        return 0;
    }
    void Close() override {
        log.push_back("close");
        open = false;
    }
    // callback_ is kept, so messages sent after a shutdown still reach the receiver.
    void Shutdown() override {
        log.push_back("shutdown");
        initialised = false;
    }

private:
    Callback callback_;
};

} // namespace kalmora::test
