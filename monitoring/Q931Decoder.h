#pragma once
// The decoder of the CAPI D-channel trace: one manufacturer indication (the controller's copy of
// a piece of D-channel signalling) in, the call state of two B-channel slots and the events for
// the hub out. A pure function over the state object: no library, no clock, no Qt, so that tests
// and the fuzzer drive it with any bytes.
//
// The indication's bytes come from the driver and are not trusted: its declared length is
// checked against the bytes received, and the Q.931 messages inside are walked element by
// element, each element's length checked against the data before a byte of it is read.

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <span>
#include <string>
#include <vector>

#include "monitoring/MonitorSources.h"

namespace kalmora {

inline constexpr std::size_t kTraceSlotSize = 522;
inline constexpr std::size_t kTraceStateSize = 2 * kTraceSlotSize; // the registry value "Data"
inline constexpr std::size_t kTraceHeaderSize = 26;                // bytes before the D-channel data
inline constexpr std::size_t kTraceMaxData = 256;                  // D-channel bytes looked at
inline constexpr std::size_t kTraceIgnoreMax = 32;                 // call references not followed

// Trace words of the indication (offset 24) that the decoder tells apart.
inline constexpr std::uint16_t kTraceWordFromNetwork = 0x802E; // a set-up from the network side
inline constexpr std::uint16_t kTraceWordAck = 0x800E;

// The 1044 bytes of the two call slots, at the offsets of the stored record.
class TraceCallState {
public:
    std::array<std::uint8_t, kTraceStateSize> Bytes{};

    // slot: 1 or 2
    bool InUse(int slot) const { return at(slot, 0) != 0; }
    bool Connected(int slot) const { return at(slot, 1) != 0; }
    std::uint16_t CallRef(int slot) const;
    std::string Calling(int slot) const { return text(slot, 4); }
    std::string Called(int slot) const { return text(slot, 261); }
    std::uint8_t CallingPlan(int slot) const { return at(slot, 260); }
    std::uint8_t CalledPlan(int slot) const { return at(slot, 517); }
    TBChannel Channels(int slot) const;
    bool Outgoing(int slot) const { return at(slot, 519) != 0; }
    bool Speech(int slot) const { return at(slot, 520) != 0; }

    void SetInUse(int slot, bool v) { ref(slot, 0) = v ? 1 : 0; }
    void SetConnected(int slot, bool v) { ref(slot, 1) = v ? 1 : 0; }
    void SetCallRef(int slot, std::uint16_t cr);
    void SetCalling(int slot, const std::string& s) { setText(slot, 4, s); }
    void SetCalled(int slot, const std::string& s) { setText(slot, 261, s); }
    void SetCallingPlan(int slot, std::uint8_t v) { ref(slot, 260) = v; }
    void SetCalledPlan(int slot, std::uint8_t v) { ref(slot, 517) = v; }
    void SetChannels(int slot, TBChannel ch);
    void SetOutgoing(int slot, bool v) { ref(slot, 519) = v ? 1 : 0; }
    void SetSpeech(int slot, bool v) { ref(slot, 520) = v ? 1 : 0; }

    void ClearSlot(int slot);
    void Clear() { Bytes.fill(0); }
    // What the hub's connect event carries: channels and called number of both slots.
    TCAPIConnectInfoArray ConnectInfo() const;

private:
    static std::size_t base(int slot) { return slot == 2 ? kTraceSlotSize : 0; }
    std::uint8_t at(int slot, std::size_t off) const { return Bytes[base(slot) + off]; }
    std::uint8_t& ref(int slot, std::size_t off) { return Bytes[base(slot) + off]; }
    std::string text(int slot, std::size_t off) const;
    void setText(int slot, std::size_t off, const std::string& s);
};

struct TraceEvent {
    enum class Kind { Info, Ring, Connect, Disconnect, StoreState };
    Kind kind = Kind::Info;
    std::string text;              // Info: with "[CT] " in front
    std::string caller, receiver;  // Ring
    TBChannel channels;            // Ring: the call's channels; Disconnect: the released ones
    TBChannel connected;           // Disconnect: the channels still connected
    int callIndex = 0;             // Connect, Disconnect: 1 or 2 (0: the whole connection ended)
    TCAPIConnectInfoArray info;    // Connect
    std::array<std::uint8_t, kTraceStateSize> state{}; // StoreState: the bytes to store
};

// Everything the decoder keeps between indications.
struct TraceDecoderState {
    TraceCallState calls;
    std::deque<std::uint16_t> ignore; // call references whose calls are not followed, oldest first
    bool connected = false;           // a call of the state is connected

    void Clear() {
        calls.Clear();
        ignore.clear();
        connected = false;
    }
};

// Decodes one manufacturer indication: `message` holds the bytes received, starting with the
// message's own 16-bit length. A message shorter than its header, or one that claims more bytes
// than were received, is dropped. Events are appended to `out` in the order they happen.
void DecodeTraceIndication(TraceDecoderState& state, std::span<const std::uint8_t> message,
                           std::vector<TraceEvent>& out);

// Ends both slots at once (the main window's reset of the trace).
void ResetTrace(TraceDecoderState& state, std::vector<TraceEvent>& out);

} // namespace kalmora
