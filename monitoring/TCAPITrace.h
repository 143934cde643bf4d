#pragma once
// The CAPI D-channel trace: registers with CAPI 2.0 (libcapi20), asks an AVM or BERKOM
// controller to copy the D-channel signalling to it, and decodes what arrives into ringing,
// connection and release of two B-channel slots for the monitor hub.
//
// No worker thread: a socket notifier on the application's descriptor drains the messages on
// the main thread, so decoding, events, the state value and the dump all happen there, and a
// failed read deactivates the trace on the main thread too.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "monitoring/MonitorSources.h"
#include "monitoring/Q931Decoder.h"

class QSocketNotifier;

namespace kalmora {

class Capi20Library;
class RegistryHive;

inline constexpr const char* kTraceStateKey = "Software\\Ostrel Software\\Kalmora\\FRITZ!web";
inline constexpr const char* kTraceStateValue = "Data";
inline constexpr const char* kTraceDumpFile = "kalmoradbg.dat";

struct CapiTraceServices {
    std::shared_ptr<Capi20Library> library;           // null or not ok(): CAPI is not there
    std::shared_ptr<RegistryHive> hive;                // the call state is stored here (HKCU)
    // Where the dump ("/CAPITRACE") goes; asked when the trace first runs, after the settings.
    std::function<std::filesystem::path()> dataFolder;
};

class TCAPITrace : public ICAPITraceSource {
public:
    explicit TCAPITrace(CapiTraceServices services);
    ~TCAPITrace() override;
    TCAPITrace(const TCAPITrace&) = delete;
    TCAPITrace& operator=(const TCAPITrace&) = delete;

    // The 28-byte manufacturer requests that start and stop the copy of the D channel.
    static std::vector<std::uint8_t> StartRequest(unsigned applId);
    static std::vector<std::uint8_t> StopRequest(unsigned applId);

    bool CAPIInstalled() override { return installed_; }
    bool Active() override { return active_; }
    void SetActive(bool on) override;
    void SetDump(bool on) override;
    void Reset() override;
    std::string CurrentCalledNumber() override { return state_.calls.Called(1); }
    std::string SlotCalledNumber(int callIndex) override;

    const std::string& Manufacturer() const { return manufacturer_; }
    unsigned ApplID() const { return applId_; }
    // Why the trace is not usable (German), empty when it is.
    std::string UnusableReason() const;
    const TraceDecoderState& State() const { return state_; }

    // Takes the waiting messages (the notifier calls it; tests may too).
    void Drain();

private:
    void stop();
    void openDump();
    void dropNotifier();
    void handle(const std::vector<std::uint8_t>& message);
    void deliver(const std::vector<TraceEvent>& events, bool onlyWhileActive);
    void storeState(const std::array<std::uint8_t, kTraceStateSize>& bytes);

    CapiTraceServices s_;
    bool installed_ = false;
    bool active_ = false;
    bool dump_ = false;
    bool draining_ = false;
    unsigned applId_ = 0;
    std::string manufacturer_;
    TraceDecoderState state_;
    std::unique_ptr<QSocketNotifier> notifier_;
    struct FileCloser {
        void operator()(std::FILE* f) const { std::fclose(f); }
    };
    std::unique_ptr<std::FILE, FileCloser> dumpFile_;
};

} // namespace kalmora
