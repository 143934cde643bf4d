/*
 * Stands in for telephone hardware on a system without it: starting succeeds with a device count
 * of zero, and whatever asks about a device or a call's details gets kLineErrNoDevice. Releasing a
 * call, closing and shutting down do nothing, so a caller can run its usual cleanup.
 */
#include "platform/LineDevices.h"

namespace kalmora {

namespace {

// No telephone line devices can be watched on this system.
class NoLineDevices final : public ILineDeviceLayer {
public:
    // The callback is not kept, so no message ever arrives.
    std::int32_t Initialize(const std::string&, Callback, std::uint32_t& deviceCount) override {
        deviceCount = 0;
        return 0;
    }
    std::int32_t NegotiateVersion(std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t& version) override {
        // Set despite the error, so the caller's variable holds a defined value.
        version = 0;
        return kLineErrNoDevice;
    }
    std::int32_t GetDevCaps(std::uint32_t, std::uint32_t, LineDeviceCaps&) override { return kLineErrNoDevice; }
    std::int32_t GetDevStatus(LineDeviceStatus&) override { return kLineErrNoDevice; }
    std::int32_t Open(std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t) override { return kLineErrNoDevice; }
    std::int32_t SetStatusMessages(std::uint32_t, std::uint32_t) override { return kLineErrNoDevice; }
    std::int32_t GetCallInfo(std::uint64_t, LineCallInfo&) override { return kLineErrNoDevice; }
    std::int32_t DeallocateCall(std::uint64_t) override { return 0; }
    void Close() override {}
    void Shutdown() override {}
};

} // namespace

std::unique_ptr<ILineDeviceLayer> makeSystemLineDevices() { return std::make_unique<NoLineDevices>(); }

} // namespace kalmora
