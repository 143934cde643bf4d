#pragma once
// The telephony line-device layer: what the line monitor asks of the system's telephone line
// devices (a modem, an ISDN adapter) in monitor privilege. Linux has no such devices for
// programs to watch, so the system layer reports none; tests hand in a fake that lists devices
// and injects the call states of a scripted call (tests/support/FakeLineDevices.h).
//
// Results are 0 for success or a negative line error (kLineErrBase + number); the numbers are
// those of the usual telephony line errors (see TAPIErrorText).

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace kalmora {

inline constexpr std::int32_t kLineErrBase = static_cast<std::int32_t>(0x80000000u);
constexpr std::int32_t LineError(int number) { return kLineErrBase + number; }
inline constexpr std::int32_t kLineErrAllocated = LineError(1);
inline constexpr std::int32_t kLineErrIncompatibleApiVersion = LineError(12);
inline constexpr std::int32_t kLineErrNoDevice = LineError(66);
inline constexpr std::int32_t kLineErrOperationFailed = LineError(72);
inline constexpr std::int32_t kLineErrResourceUnavailable = LineError(75);

// Line device states (device-state messages, parameter 1).
enum : std::uint32_t {
    kLineDevStateRinging = 2,
    kLineDevStateDisconnected = 8,
    kLineDevStateOutOfService = 0x80,
    kLineDevStateMaintenance = 0x100,
    kLineDevStateOpen = 0x200,
    kLineDevStateClose = 0x400,
    kLineDevStateReinit = 0x40000,
    kLineDevStateConfigChange = 0x200000,
    kLineDevStateTranslateChange = 0x400000,
    kLineDevStateRemoved = 0x1000000,
};

// Call states (call-state messages, parameter 1).
enum : std::uint32_t {
    kLineCallIdle = 1,
    kLineCallDialTone = 8,
    kLineCallDialing = 0x10,
    kLineCallRingBack = 0x20,
    kLineCallBusy = 0x40,
    kLineCallConnected = 0x100,
    kLineCallProceeding = 0x200,
    kLineCallDisconnected = 0x4000,
    kLineCallUnknown = 0x8000,
};

struct LineDeviceCaps {
    std::string name;           // empty: the device has no name
    std::uint32_t maxRate = 0, maxActiveCalls = 0;
    std::uint32_t bearerModes = 0, mediaModes = 0, lineFeatures = 0;
};

struct LineDeviceStatus {
    std::uint32_t activeCalls = 0, signalLevel = 0, batteryLevel = 0;
};

struct LineCallInfo {
    std::uint32_t deviceId = 0, rate = 0, mediaMode = 0;
    std::string appName, displayableAddress, calledParty, userUserInfo;
};

struct LineMessage {
    enum Kind { DeviceState, CallState } kind = CallState;
    bool withInstance = true; // sent for the opened line (false: a device message of the layer)
    std::uint64_t call = 0;   // the call handle; 0 none
    std::uint32_t param1 = 0, param2 = 0, param3 = 0;
};

class ILineDeviceLayer {
public:
    using Callback = std::function<void(const LineMessage&)>;
    virtual ~ILineDeviceLayer() = default;
    // Starts using the layer; the callback gets every message (on the main thread).
    virtual std::int32_t Initialize(const std::string& appName, Callback callback, std::uint32_t& deviceCount) = 0;
    virtual std::int32_t NegotiateVersion(std::uint32_t device, std::uint32_t low, std::uint32_t high,
                                          std::uint32_t& version) = 0;
    virtual std::int32_t GetDevCaps(std::uint32_t device, std::uint32_t version, LineDeviceCaps& caps) = 0;
    virtual std::int32_t GetDevStatus(LineDeviceStatus& status) = 0;
    // Opens the device for watching (privileges 2 = monitor) with the media modes.
    virtual std::int32_t Open(std::uint32_t device, std::uint32_t version, std::uint32_t privileges,
                              std::uint32_t mediaModes) = 0;
    virtual std::int32_t SetStatusMessages(std::uint32_t lineStates, std::uint32_t addressStates) = 0;
    virtual std::int32_t GetCallInfo(std::uint64_t call, LineCallInfo& info) = 0;
    virtual std::int32_t DeallocateCall(std::uint64_t call) = 0;
    virtual void Close() = 0;
    virtual void Shutdown() = 0;
};

// The system's layer: initialises and lists no devices.
std::unique_ptr<ILineDeviceLayer> makeSystemLineDevices();

} // namespace kalmora
