#pragma once
// What the CAPI tests share: manufacturer indications of the trace (the 26-byte header with the
// length and the trace word, then Q.931 bytes), a monitor memo that keeps its lines, and the
// everyday parts of a monitor hub.

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "monitoring/MediaMode.h"
#include "monitoring/MonitorOutput.h"
#include "monitoring/TCAPIRASMonitor.h"
#include "settings/TIniEntries.h"

namespace kalmora::test {

using ByteVec = std::vector<std::uint8_t>;

// Appends byte by byte: GCC 12's optimiser takes a range insert into these small vectors for an
// access out of bounds and warns, falsely.
inline void appendBytes(ByteVec& to, const ByteVec& bytes) {
    to.reserve(to.size() + bytes.size());
    for (std::uint8_t b : bytes) to.push_back(b);
}

inline ByteVec Indication(std::uint16_t word, const ByteVec& q931, std::uint16_t applId = 1) {
    ByteVec m(26, 0);
    const std::size_t len = 26 + q931.size();
    m[0] = static_cast<std::uint8_t>(len & 0xFF);
    m[1] = static_cast<std::uint8_t>(len >> 8);
    m[2] = static_cast<std::uint8_t>(applId & 0xFF);
    m[3] = static_cast<std::uint8_t>(applId >> 8);
    m[4] = 0xFF; // manufacturer
    m[5] = 0x82; // indication
    m[8] = 1;    // controller
    m[12] = 'A';
    m[13] = 'V';
    m[14] = 'M';
    m[15] = '!';
    m[24] = static_cast<std::uint8_t>(word & 0xFF);
    m[25] = static_cast<std::uint8_t>(word >> 8);
    appendBytes(m, q931);
    return m;
}

// A Q.931 message with a one-octet call reference.
inline ByteVec Q931(std::uint8_t cr, std::uint8_t type, std::initializer_list<ByteVec> elements = {}) {
    ByteVec m{0x08, 0x01, cr, type};
    for (const ByteVec& e : elements) m.insert(m.end(), e.begin(), e.end());
    return m;
}

inline ByteVec Element(std::uint8_t tag, const ByteVec& content) {
    ByteVec e{tag, static_cast<std::uint8_t>(content.size())};
    appendBytes(e, content);
    return e;
}

inline ByteVec Digits(std::initializer_list<std::uint8_t> head, const std::string& digits) {
    ByteVec c(head);
    c.insert(c.end(), digits.begin(), digits.end());
    return c;
}

inline ByteVec Speech() { return Element(0x04, {0x80, 0x90, 0xA3}); }
inline ByteVec Channel(std::uint8_t oct) { return Element(0x18, {oct}); }
// Called party number, national, ISDN plan (octet 3 with its extension bit set).
inline ByteVec Called(const std::string& digits) { return Element(0x70, Digits({0xA1}, digits)); }
// Calling party number with octet 3a (presentation allowed, user provided).
inline ByteVec Calling(const std::string& digits, std::uint8_t octet3 = 0x21) {
    return Element(0x6C, Digits({octet3, 0x80}, digits));
}

struct Memo : IMonitorMemo {
    std::vector<std::string> lines;
    int LineCount() const override { return static_cast<int>(lines.size()); }
    void Clear() override { lines.clear(); }
    void Append(const std::string& l) override { lines.push_back(l); }
    bool has(const std::string& l) const { return std::find(lines.begin(), lines.end(), l) != lines.end(); }
};

// The settings, the monitor text and the medium of a hub, and its services pointing at them.
struct HubParts {
    TIniEntries ini;
    Memo memo;
    TMediaMode media;
    MonitorHubServices Services() {
        MonitorHubServices sv;
        sv.ini = &ini;
        sv.memo = &memo;
        sv.media = &media;
        return sv;
    }
};

} // namespace kalmora::test
