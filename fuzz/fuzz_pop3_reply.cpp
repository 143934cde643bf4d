// Feeds arbitrary bytes to the POP3 reply parser as one stream of server replies: framing with
// its length caps, status lines, the numbers of STAT, LIST and UIDL, dot-unstuffing, the
// capability list and the header fields.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "netservices/Pop3Reply.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    (void)kalmora::pop3::ParseReplyStream(bytes);
    (void)kalmora::pop3::ShownText(bytes);
    return 0;
}
