// Feeds arbitrary bytes to the decoder of the CAPI trace as a run of indications that share one
// call state. Each piece of the input is one indication: a control byte (bit 0: take the bytes
// as a whole message, header included; else a well-formed header is put in front), the trace
// word, a length byte and that many bytes. After every indication the state must hold together.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "monitoring/Q931Decoder.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Header(std::uint16_t word, std::size_t dataSize) {
    Bytes m(kalmora::kTraceHeaderSize, 0);
    const std::size_t len = m.size() + dataSize;
    m[0] = static_cast<std::uint8_t>(len & 0xFF);
    m[1] = static_cast<std::uint8_t>(len >> 8);
    m[4] = 0xFF;
    m[5] = 0x82;
    m[24] = static_cast<std::uint8_t>(word & 0xFF);
    m[25] = static_cast<std::uint8_t>(word >> 8);
    return m;
}

void Check(bool ok) {
    if (!ok) std::abort();
}

void CheckState(const kalmora::TraceDecoderState& st, const std::vector<kalmora::TraceEvent>& events) {
    Check(st.ignore.size() <= kalmora::kTraceIgnoreMax);
    for (int slot = 1; slot <= 2; ++slot) {
        Check(st.calls.Called(slot).size() <= 255);
        Check(st.calls.Calling(slot).size() <= 255);
        Check(st.calls.CallingPlan(slot) <= 6 && st.calls.CalledPlan(slot) <= 6);
    }
    for (const auto& e : events) {
        Check(e.callIndex >= 0 && e.callIndex <= 2);
        if (e.kind == kalmora::TraceEvent::Kind::Info) Check(e.text.rfind("[CT] ", 0) == 0);
        if (e.kind == kalmora::TraceEvent::Kind::Connect) Check(e.callIndex == 1 || e.callIndex == 2);
    }
}

void Seed(const char* name, std::initializer_list<Bytes> pieces) {
    std::string s;
    for (const Bytes& p : pieces) s.append(p.begin(), p.end());
    kalmora::fuzz::WriteSeed(name, s);
}

// One piece: control 0, the trace word, the length and the Q.931 bytes.
Bytes Piece(std::uint16_t word, Bytes q931) {
    Bytes p{0, static_cast<std::uint8_t>(word & 0xFF), static_cast<std::uint8_t>(word >> 8),
            static_cast<std::uint8_t>(q931.size())};
    p.insert(p.end(), q931.begin(), q931.end());
    return p;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const Bytes setup{0x08, 0x01, 0x05, 0x05, 0x04, 0x03, 0x80, 0x90, 0xA3, 0x18, 0x01, 0x89,
                      0x6C, 0x06, 0x21, 0x80, '3', '0', '1', '2', 0x70, 0x05, 0xA1, '1', '2', '3', '4'};
    Seed("call", {Piece(0x8001, setup), Piece(0x8001, {0x08, 0x01, 0x85, 0x02, 0x18, 0x01, 0x89}),
                  Piece(0x8010, {0x08, 0x01, 0x85, 0x07, 0x18, 0x01, 0x89}),
                  Piece(0x8001, {0x08, 0x01, 0x06, 0x05, 0x70, 0x05, 0xA1, '1', '2', '3', '4'}),
                  Piece(0x8001, {0x08, 0x01, 0x86, 0x0D, 0x18, 0x01, 0x8A}),
                  Piece(0x8010, {0x08, 0x01, 0x86, 0x07, 0x18, 0x01, 0x8A}),
                  Piece(0x8020, {0x08, 0x01, 0x86, 0x45, 0x08, 0x02, 0x80, 0x90}),
                  Piece(0x8020, {0x08, 0x01, 0x85, 0x45, 0x08, 0x02, 0x80, 0x90}),
                  Piece(0x8020, {0x08, 0x01, 0x85, 0x5A})});
    Seed("ring", {Piece(0x802E, {0x08, 0x01, 0x81, 0x05, 0x18, 0x01, 0x8A, 0x6C, 0x04, 0x11, 0x80, '4', '9',
                                 0x70, 0x03, 0xA1, '7', '7'})});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    kalmora::TraceDecoderState st;
    std::vector<kalmora::TraceEvent> events;
    std::size_t pos = 0;
    while (pos + 4 <= size) {
        const std::uint8_t control = data[pos];
        const auto word = static_cast<std::uint16_t>(data[pos + 1] | (data[pos + 2] << 8));
        const std::size_t len = std::min<std::size_t>(data[pos + 3], size - pos - 4);
        const std::uint8_t* piece = data + pos + 4;
        pos += 4 + len;
        Bytes message;
        if (control & 1) {
            message.assign(piece, piece + len);
        } else {
            message = Header(word, len);
            message.insert(message.end(), piece, piece + len);
        }
        events.clear();
        kalmora::DecodeTraceIndication(st, message, events);
        CheckState(st, events);
        if (control & 2) {
            events.clear();
            kalmora::ResetTrace(st, events);
            CheckState(st, events);
            Check(!st.connected && !st.calls.InUse(1) && !st.calls.InUse(2));
        }
    }
    return 0;
}
