/*
 * Follows ISDN calls through a D-channel trace. Each indication is searched for a Q.931 message,
 * which updates one of two call slots and appends events to the caller's list. Slot 1 holds the
 * first call, slot 2 its second channel. A Decoder lives for one call only; slots, ignored
 * references and the connected flag stay in TraceDecoderState, so indications must come in their
 * order of arrival with the same state. The caller acts on the events, as nothing here calls back.
 */
#include "monitoring/Q931Decoder.h"

#include <algorithm>

namespace kalmora {

// ---- the call state ---------------------------------------------------------------------------

std::uint16_t TraceCallState::CallRef(int slot) const {
    // The reference is stored low byte first: bytes 34 12 read as 0x1234.
    return static_cast<std::uint16_t>(at(slot, 2) | (at(slot, 3) << 8));
}

void TraceCallState::SetCallRef(int slot, std::uint16_t cr) {
    ref(slot, 2) = static_cast<std::uint8_t>(cr & 0xFF);
    ref(slot, 3) = static_cast<std::uint8_t>(cr >> 8);
}

TBChannel TraceCallState::Channels(int slot) const {
    // Bit 0 stands for B1 and bit 1 for B2, so a value of 3 means both channels.
    const std::uint8_t b = at(slot, 518);
    return {(b & 1) != 0, (b & 2) != 0};
}

void TraceCallState::SetChannels(int slot, TBChannel ch) {
    ref(slot, 518) = static_cast<std::uint8_t>((ch.B1 ? 1 : 0) | (ch.B2 ? 2 : 0));
}

std::string TraceCallState::text(int slot, std::size_t off) const {
    const std::size_t len = at(slot, off); // at most 255: always inside the 256-byte field
    const auto* p = Bytes.data() + base(slot) + off + 1;
    return std::string(reinterpret_cast<const char*>(p), len);
}

// Texts are stored as a length byte followed by up to 255 bytes; anything longer is cut.
void TraceCallState::setText(int slot, std::size_t off, const std::string& s) {
    const std::size_t len = std::min<std::size_t>(s.size(), 255);
    auto* p = Bytes.data() + base(slot) + off;
    // The whole field is zeroed first, so that the rest of a longer earlier number does not remain
    // in the bytes that store() hands out.
    std::fill(p, p + 256, 0);
    p[0] = static_cast<std::uint8_t>(len);
    std::copy_n(s.data(), len, p + 1);
}

void TraceCallState::ClearSlot(int slot) {
    std::fill_n(Bytes.begin() + static_cast<std::ptrdiff_t>(base(slot)), kTraceSlotSize, 0);
}

TCAPIConnectInfoArray TraceCallState::ConnectInfo() const {
    TCAPIConnectInfoArray info;
    for (int slot = 1; slot <= 2; ++slot) {
        info[static_cast<std::size_t>(slot - 1)].Channels = Channels(slot);
        info[static_cast<std::size_t>(slot - 1)].CalledNumber = Called(slot);
    }
    return info;
}

namespace {

using ByteSpan = std::span<const std::uint8_t>;

// Q.931 message types the trace follows.
enum : std::uint8_t {
    kAlerting = 0x01,
    kCallProceeding = 0x02,
    kSetup = 0x05,
    kConnect = 0x07,
    kSetupAck = 0x0D,
    kConnectAck = 0x0F,
    kDisconnect = 0x45,
    kRelease = 0x4D,
    kReleaseComplete = 0x5A,
};

// Information elements of codeset 0.
enum : std::uint8_t {
    kBearerCapability = 0x04,
    kChannelId = 0x18,
    kDateTime = 0x29,
    kCallingNumber = 0x6C,
    kCalledNumber = 0x70,
};

// The protocol discriminator of Q.931 call control, the first byte of a message.
constexpr std::uint8_t kDiscriminator = 0x08;

// Walks the information elements of one message in data[pos, end). `visit(tag, content)` sees
// every variable-length element of codeset 0 and returns false to stop. Single-octet elements
// (0x80..0xFF) are one byte; a shift changes the codeset for the rest of the message (locking)
// or for the next element. A truncated element ends the walk. Returns where the walk ended.
template <class Visit>
std::size_t WalkElements(ByteSpan data, std::size_t pos, std::size_t end, Visit&& visit) {
    int codeset = 0;
    int once = -1;
    while (pos < end) {
        const std::uint8_t tag = data[pos];
        // A shift for one element wins over the locked codeset. 0x9E gives codeset 6 to the next
        // element only, 0x96 to all that follow.
        const int active = once >= 0 ? once : codeset;
        // Used up by whatever element comes next, even one of a single octet.
        once = -1;
        if (tag & 0x80) {
            if ((tag & 0xF0) == 0x90) {
                if (tag & 0x08)
                    once = tag & 0x07;
                else
                    codeset = tag & 0x07;
            }
            ++pos;
            continue;
        }
        // The length byte must lie inside the message before it is read.
        if (pos + 1 >= end) return end;
        const std::size_t len = data[pos + 1];
        if (pos + 2 + len > end) return end;
        // Elements of other codesets are skipped by their length, since their tags mean something
        // else there.
        if (active == 0 && !visit(tag, data.subspan(pos + 2, len))) return pos + 2 + len;
        pos += 2 + len;
    }
    return end;
}

std::size_t MessageEnd(ByteSpan data, std::size_t first) {
    return WalkElements(data, first, data.size(), [](std::uint8_t, ByteSpan) { return true; });
}

// The numbering-plan identifications of Q.931 in the order of the plan codes 0..6.
std::uint8_t PlanCode(std::uint8_t octet3) {
    // The index in this table is the code: plan 9 gives 5.
    static constexpr std::uint8_t kPlans[] = {0, 1, 3, 4, 8, 9, 15};
    const std::uint8_t plan = octet3 & 0x0F;
    for (std::uint8_t i = 0; i < 7; ++i)
        if (kPlans[i] == plan) return i;
    // A plan that is not in the table, such as 2, shares code 6 with plan 15.
    return 6;
}

// A party number element: octet 3 (type of number, plan), octet 3a when octet 3's extension bit
// is clear, then the digits.
std::string PartyNumber(ByteSpan content, std::uint8_t& plan) {
    // Set before the empty check, so that the caller has a defined plan in every case.
    plan = 0;
    if (content.empty()) return {};
    const std::uint8_t octet3 = content[0];
    plan = PlanCode(octet3);
    const std::size_t first = (octet3 & 0x80) ? 1 : 2;
    const int typeOfNumber = (octet3 >> 4) & 0x07;
    // The prefix restores what the type of number implies. The bytes A1 33 30 have type 2 and no
    // octet 3a, so they give "0" and then "30", together "030".
    std::string number = typeOfNumber == 1 ? "00" : typeOfNumber == 2 ? "0" : "";
    // Stops at 255 characters, which is what the length byte of the slot's field can hold.
    for (std::size_t i = first; i < content.size() && number.size() < 255; ++i) {
        // Drops the top bit and forces the digit range: '5' stays '5', and a bare 0x05 becomes '5'
        // as well.
        const auto c = static_cast<char>((content[i] & 0x7F) | 0x30);
        if (c != 0x7F) number += c;
    }
    return number;
}

// The elements of a set-up, read into `slot` of `into`.
void ReadSetup(ByteSpan data, std::size_t first, std::size_t end, TraceCallState& into, int slot) {
    // The first usable element of each kind counts; repeats are passed over.
    bool bearer = false, channel = false, calling = false, called = false;
    WalkElements(data, first, end, [&](std::uint8_t tag, ByteSpan c) {
        std::uint8_t plan = 0;
        switch (tag) {
        case kBearerCapability:
            if (!bearer && (c.size() == 2 || c.size() == 3)) {
                // Only the exact content 80 90 A3 counts as speech; other content of 2 or 3 bytes
                // sets it to false.
                into.SetSpeech(slot, c.size() == 3 && c[0] == 0x80 && c[1] == 0x90 && c[2] == 0xA3);
                bearer = true;
            }
            break;
        case kChannelId:
            if (!channel && !c.empty()) {
                into.SetChannels(slot, {(c[0] & 1) != 0, (c[0] & 2) != 0});
                channel = true;
            }
            break;
        case kCallingNumber:
            if (!calling) {
                // PartyNumber also fills `plan`, so it has to run before the plan is stored.
                into.SetCalling(slot, PartyNumber(c, plan));
                into.SetCallingPlan(slot, plan);
                calling = true;
            }
            break;
        case kCalledNumber:
            if (!called) {
                into.SetCalled(slot, PartyNumber(c, plan));
                into.SetCalledPlan(slot, plan);
                called = true;
            }
            break;
        default:
            break;
        }
        return true;
    });
}

// The first channel identification of a message, up to a date/time element.
void ReadChannels(ByteSpan data, std::size_t first, std::size_t end, TraceCallState& into, int slot) {
    WalkElements(data, first, end, [&](std::uint8_t tag, ByteSpan c) {
        if (tag == kDateTime) return false;
        // An empty channel identification is passed over and the search goes on.
        if (tag == kChannelId && !c.empty()) {
            into.SetChannels(slot, {(c[0] & 1) != 0, (c[0] & 2) != 0});
            return false;
        }
        return true;
    });
}

// Decodes one indication or one reset. calls_ refers to the slots inside st_, so changes made
// through it outlast the decoder.
class Decoder {
public:
    Decoder(TraceDecoderState& st, std::vector<TraceEvent>& out) : st_(st), calls_(st.calls), out_(out) {}

    void Indication(ByteSpan message) {
        if (message.size() < kTraceHeaderSize) return;
        // The declared length is little-endian and includes the header. One that is shorter than
        // the header or longer than the buffer rejects the whole indication.
        const std::size_t declared = message[0] | (message[1] << 8);
        if (declared < kTraceHeaderSize || declared > message.size()) return;
        // This header word decides in setup() whether a call is incoming, and in Message() whether
        // a connect or disconnect counts.
        word_ = static_cast<std::uint16_t>(message[24] | (message[25] << 8));
        const ByteSpan data =
            message.subspan(kTraceHeaderSize, std::min(declared - kTraceHeaderSize, kTraceMaxData));

        std::size_t pos = 0;
        while (pos < data.size()) {
            const auto hit = std::find(data.begin() + static_cast<std::ptrdiff_t>(pos), data.end(), kDiscriminator);
            if (hit == data.end()) break;
            const auto p = static_cast<std::size_t>(hit - data.begin());
            // Call reference: a length of 1 or 2 octets, then the message type inside the data.
            const std::size_t len = p + 1 < data.size() ? data[p + 1] : 0;
            // The value 0x08 can also turn up as an ordinary byte. Without a fitting reference
            // length and a type byte inside the data, the search resumes one byte later.
            if (len == 0 || len > 2 || p + 2 + len >= data.size()) {
                pos = p + 1;
                continue;
            }
            // Inside the message a two-octet reference comes high byte first, unlike the header's
            // words.
            cr_ = len == 1 ? data[p + 2] : static_cast<std::uint16_t>((data[p + 2] << 8) | data[p + 3]);
            // The top bit of the reference tells which side assigned it. It sits at 0x80 or
            // 0x8000, depending on the length.
            flag_ = len == 1 ? 0x80 : 0x8000;
            data_ = data;
            first_ = p + 2 + len + 1;
            end_ = MessageEnd(data, first_);
            if (!Message(data[p + 2 + len])) return;
            pos = end_;
        }
    }

    void Reset() {
        // The numbers are reported first, because the Clear below ends the following of both
        // calls.
        for (int slot = 1; slot <= 2; ++slot)
            if (!calls_.Called(slot).empty()) info("(RESET) Verbindung zu " + calls_.Called(slot) + " getrennt.");
        // Call index 0 names no single slot. Each B channel is reported released, whether or not a
        // call was running.
        disconnect(0, {true, false}, {});
        disconnect(0, {false, true}, {});
        st_.Clear();
    }

private:
    // The reference without its side flag: 0x85 of one octet becomes 0x05.
    std::uint16_t base() const { return static_cast<std::uint16_t>(cr_ & ~flag_); }

    bool ignored(std::uint16_t cr) const { return std::find(st_.ignore.begin(), st_.ignore.end(), cr) != st_.ignore.end(); }

    void ignore(std::uint16_t cr) {
        if (cr == 0) return;
        // The oldest references fall out at the front once the list exceeds kTraceIgnoreMax.
        st_.ignore.push_back(cr);
        while (st_.ignore.size() > kTraceIgnoreMax) st_.ignore.pop_front();
    }

    bool unignore() {
        // Tried as received and then without the flag, because the other side sends the same
        // reference with the flag turned. One entry is removed at most.
        for (std::uint16_t cr : {cr_, (cr_ & flag_) ? base() : std::uint16_t{0}}) {
            if (cr == 0) continue;
            auto it = std::find(st_.ignore.begin(), st_.ignore.end(), cr);
            if (it != st_.ignore.end()) {
                st_.ignore.erase(it);
                return true;
            }
        }
        return false;
    }

    // The slot that follows this message's call, 0 when none does.
    int slotOfCall() const {
        // The ignore list is asked before the slots, so an ignored reference finds no slot even if
        // one holds the same value.
        if (ignored(cr_) || ((cr_ & flag_) && ignored(base()))) return 0;
        for (int slot = 1; slot <= 2; ++slot) {
            const std::uint16_t ref = calls_.CallRef(slot);
            // A stored 0 means that no reference is known yet, and it must not match a message.
            if (ref != 0 && (ref == cr_ || ref == base())) return slot;
        }
        return 0;
    }

    std::string numberOf(int slot) const {
        // The second channel of a call usually has no number of its own, so the other slot's
        // number stands in.
        std::string n = calls_.Called(slot);
        return n.empty() ? calls_.Called(slot == 1 ? 2 : 1) : n;
    }

    void info(const std::string& text) {
        TraceEvent e;
        e.kind = TraceEvent::Kind::Info;
        e.text = "[CT] " + text;
        out_.push_back(std::move(e));
    }

    void ring(const std::string& caller, const std::string& receiver, TBChannel ch) {
        TraceEvent e;
        e.kind = TraceEvent::Kind::Ring;
        e.caller = caller;
        e.receiver = receiver;
        e.channels = ch;
        out_.push_back(std::move(e));
    }

    void disconnect(int callIndex, TBChannel released, TBChannel still) {
        TraceEvent e;
        e.kind = TraceEvent::Kind::Disconnect;
        e.callIndex = callIndex;
        e.channels = released;
        e.connected = still;
        out_.push_back(std::move(e));
    }

    void store() {
        TraceEvent e;
        e.kind = TraceEvent::Kind::StoreState;
        // The event takes a copy of the bytes, so later messages do not change a state already
        // queued.
        e.state = calls_.Bytes;
        out_.push_back(std::move(e));
    }

    void connect(int slot) {
        calls_.SetConnected(slot, true);
        // A slot that is not in use is still marked connected and stored, but gives no Connect
        // event.
        if (calls_.InUse(slot)) {
            TraceEvent e;
            e.kind = TraceEvent::Kind::Connect;
            e.callIndex = slot;
            e.info = calls_.ConnectInfo();
            out_.push_back(std::move(e));
        }
        st_.connected = true;
        store();
    }

    // False ends the decoding of the indication.
    bool Message(std::uint8_t type) {
        switch (type) {
        case kSetup: setup(); break;
        case kAlerting: return alerting();
        case kCallProceeding: proceeding(); break;
        case kSetupAck: setupAck(); break;
        case kConnect:
            // The header word filters the connects: 0x8013, 0x8014, 0x8016, 0x8017 and everything
            // below 0x8010 pass without effect.
            if (word_ == 0x8010 || word_ == 0x8011 || word_ == 0x8012 || word_ == 0x8015 ||
                (word_ >= 0x8018 && word_ <= 0x801F) || word_ >= 0x8020)
                connected("2. Kanal mit ", "Verbunden mit ");
            break;
        case kConnectAck:
            if (word_ == kTraceWordAck) connected("2. Kanal bestätigt mit ", "Verbunden bestätigt mit ");
            break;
        case kDisconnect:
            if (word_ == 0x800E || word_ == 0x8012 || word_ == 0x801E || word_ >= 0x8020) disconnectMessage();
            break;
        case kRelease:
        case kReleaseComplete: release(); break;
        default: break;
        }
        return true;
    }

    void setup() {
        const bool outgoing = word_ != kTraceWordFromNetwork;
        // While slot 1 is in use a further set-up must not overwrite it, so it is read into a
        // scratch state.
        if (calls_.InUse(1)) {
            // A further call while the first one runs.
            TraceCallState scratch;
            ReadSetup(data_, first_, end_, scratch, 1);
            scratch.SetOutgoing(1, outgoing);
            if (!outgoing) {
                info("Es klingelt...");
                ring(scratch.Calling(1), scratch.Called(1), scratch.Channels(1));
                info("Eingehender Anruf " + scratch.Calling(1) + " -> " + scratch.Called(1));
            } else if (cr_ != 0 && scratch.Called(1) != calls_.Called(1)) {
                // A call to another number is not followed. Its reference is kept on the ignore
                // list so that its later messages are not taken for the running call's.
                ignore(cr_);
            } else {
                // The second channel of the first call; its reference follows with the acknowledge.
                calls_.SetInUse(2, true);
                // The 0 marks slot 2 as waiting; setupAck() fills in the reference of the next
                // acknowledge that fits no slot.
                calls_.SetCallRef(2, 0);
            }
            return;
        }
        // Emptied first, since ReadSetup writes only the elements it finds and would leave old
        // values otherwise.
        calls_.ClearSlot(1);
        ReadSetup(data_, first_, end_, calls_, 1);
        const std::string called = calls_.Called(1), calling = calls_.Calling(1);
        calls_.SetInUse(1, !called.empty());
        calls_.SetCallRef(1, cr_);
        calls_.SetOutgoing(1, outgoing);
        // Without a called number there is nothing to follow, so the later messages of this
        // reference are ignored.
        if (called.empty()) {
            calls_.Clear();
            ignore(cr_);
            return;
        }
        if (outgoing) {
            info("Anforderung zur Verbindungsherstellung " + calling + " -> " + called);
        } else {
            // Incoming calls only ring; they are not followed.
            info("Eingehender Anruf " + calling + " -> " + called);
            // The channels are read before Clear empties the slot; the two numbers are already
            // copies.
            ring(calling, called, calls_.Channels(1));
            calls_.Clear();
        }
    }

    bool alerting() {
        const int slot = slotOfCall();
        if (slot == 0) return true;
        // Ringing on the second channel is not reported and ends the decoding of this indication.
        if (slot == 2) return false;
        if (calls_.Connected(slot)) return true;
        info("Es klingelt...");
        if (!calls_.Outgoing(1) && calls_.InUse(slot))
            ring(calls_.Calling(slot), calls_.Called(slot), calls_.Channels(slot));
        return true;
    }

    void proceeding() {
        const int slot = slotOfCall();
        if (slot == 0 || calls_.Connected(slot)) return;
        // The answer may name another channel than the set-up did, so the slot takes over the one
        // given here.
        ReadChannels(data_, first_, end_, calls_, slot);
        info("Anruf läuft...");
    }

    void setupAck() {
        const int slot = slotOfCall();
        if (slot != 0) {
            if (calls_.Connected(slot)) return;
            ReadChannels(data_, first_, end_, calls_, slot);
            info("Bestätigung für Verbindungsherstellung.");
            return;
        }
        if (calls_.CallRef(2) == 0 && calls_.InUse(1) && calls_.InUse(2) && !ignored(cr_)) {
            // Stored without the side flag, so that both directions match in slotOfCall(): after
            // 0x85 is stored as 0x05, messages with 0x05 and with 0x85 find slot 2.
            calls_.SetCallRef(2, base());
            ReadChannels(data_, first_, end_, calls_, 2);
        }
    }

    void connected(const char* secondText, const char* firstText) {
        const int slot = slotOfCall();
        if (slot == 0) return;
        ReadChannels(data_, first_, end_, calls_, slot);
        // A connect acknowledge after a counted connect stops here, so a call is reported
        // connected once.
        if ((slot == 1 && !calls_.InUse(1)) || calls_.Connected(slot)) return;
        // With a slot already connected, this is the second channel. If slot 1 is connected to 030
        // and slot 2 is in use without a number, the text is "2. Kanal mit 030".
        if (calls_.Connected(1) || calls_.Connected(2)) {
            if ((!calls_.Called(1).empty() && calls_.InUse(2)) || (!calls_.Called(2).empty() && calls_.InUse(1))) {
                info(secondText + numberOf(slot));
                connect(slot);
            }
            return;
        }
        info(firstText + numberOf(slot));
        connect(slot);
    }

    void disconnectMessage() {
        int slot = slotOfCall();
        // A disconnect whose reference fits no slot is credited to slot 1 if that holds a speech
        // call.
        if (slot == 0 && calls_.Speech(1)) slot = 1;
        if (slot == 0) return;
        const int other = slot == 1 ? 2 : 1;
        calls_.SetInUse(slot, false);
        if (calls_.Connected(1) || calls_.Connected(2)) {
            const std::string n = calls_.Called(other);
            info(n.empty() ? std::string("Ein Kanal getrennt.") : "Ein Kanal zu " + n + " getrennt.");
        } else {
            info("Verbindung zu " + calls_.Called(1) + " getrennt.");
        }
        // Has to come before ClearSlot, which wipes the channels reported here.
        disconnect(slot, calls_.Channels(slot), calls_.Connected(other) ? calls_.Channels(other) : TBChannel{});
        calls_.ClearSlot(slot);
        // When neither slot is connected any more, a second Disconnect with index 0 tells that the
        // whole connection has ended.
        if (!calls_.Connected(1) && !calls_.Connected(2)) {
            st_.Clear();
            info("Verbindung getrennt.");
            disconnect(0, {}, {});
        }
        // Stored last, so that the saved state is the one after clearing.
        store();
    }

    void release() {
        // The release of an ignored call only takes its reference off the list, which frees the
        // value for a later call.
        if (unignore()) return;
        const int slot = slotOfCall();
        // A connected call is not ended by a release; disconnectMessage() does that.
        if (slot == 0 || calls_.Connected(slot)) return;
        const std::string n = calls_.Called(slot);
        if (!n.empty()) info("Verbindung zu " + n + " getrennt (Release).");
        // Slot 2 is only the second channel of slot 1, so the loss of slot 1 clears both, while
        // the loss of slot 2 leaves the first call alone.
        if (slot == 1)
            calls_.Clear();
        else
            calls_.ClearSlot(2);
        store();
    }

    TraceDecoderState& st_;
    TraceCallState& calls_;
    std::vector<TraceEvent>& out_;
    std::uint16_t word_ = 0;
    std::uint16_t cr_ = 0;
    std::uint16_t flag_ = 0x80;
    // A view into the caller's buffer, valid only while Indication() runs.
    ByteSpan data_;
    std::size_t first_ = 0, end_ = 0;
};

} // namespace

void DecodeTraceIndication(TraceDecoderState& state, std::span<const std::uint8_t> message,
                           std::vector<TraceEvent>& out) {
    // Events are appended; what `out` already holds is kept.
    Decoder(state, out).Indication(message);
}

void ResetTrace(TraceDecoderState& state, std::vector<TraceEvent>& out) { Decoder(state, out).Reset(); }

} // namespace kalmora
