#pragma once
// Text and numbers that come from another program or another computer, made safe to show and
// to write into logs.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace kalmora {

// The peer's text made fit for the memo and the log: UTF-8 kept (else read as Windows-1252),
// control characters dropped, at most `limit` characters.
std::string CleanPeerText(const std::string& raw, std::size_t limit);
// A strict decimal number: optional '-', 1 to 10 digits, within 32 bits.
bool ParseStrictInt(const std::string& text, std::int32_t& out);

// Cuts a peer's byte stream into lines: LF ends a line, a CR before it is dropped; a line longer
// than `maxLine` bytes is dropped whole, up to its LF.
class PeerLineBuffer {
public:
    explicit PeerLineBuffer(std::size_t maxLine) : maxLine_(maxLine) {}
    // Calls `onLine` for every complete line; when it returns false the rest is not looked at
    // (and stays unread).
    void Feed(const char* data, std::size_t size, const std::function<bool(const std::string&)>& onLine);
    void Clear();

private:
    std::size_t maxLine_;
    std::string line_;
    bool dropping_ = false;
};

} // namespace kalmora
