// The decoder of the CAPI trace: call flows, the second channel, the ignore list and malformed
// indications.

#include <gtest/gtest.h>

#include "CapiTestSupport.h"
#include "monitoring/Q931Decoder.h"

namespace kalmora {
namespace {

using namespace kalmora::test;
using Kind = TraceEvent::Kind;

constexpr std::uint16_t kOut = 0x8001; // a trace word of our own side

// Holds one decoder state across several indications, so the order of the feeds in a test is part
// of the test; ev holds the events of the last feed alone.
struct Trace {
    TraceDecoderState st;
    std::vector<TraceEvent> ev;

    // Wraps the bare Q.931 bytes into an indication with the given trace word before decoding. The
    // state is kept, the events are cleared, and the reference returned shows other content after
    // the next feed.
    std::vector<TraceEvent>& feed(std::uint16_t word, const ByteVec& q931) {
        ev.clear();
        const ByteVec m = Indication(word, q931);
        DecodeTraceIndication(st, m, ev);
        return ev;
    }
    // Picks the Info events in their order. An empty result therefore doesn't mean that nothing
    // was reported; tests that expect silence look at ev itself.
    std::vector<std::string> texts() const {
        std::vector<std::string> t;
        for (const auto& e : ev)
            if (e.kind == Kind::Info) t.push_back(e.text);
        return t;
    }
    int count(Kind k) const {
        int n = 0;
        for (const auto& e : ev) n += e.kind == k;
        return n;
    }
    // The pointer leads into ev, so it must not be used after the next feed. It is null when no
    // such event came, hence the ASSERT_NE before each use.
    const TraceEvent* first(Kind k) const {
        for (const auto& e : ev)
            if (e.kind == k) return &e;
        return nullptr;
    }
    // An outgoing call from 03012 to 01234 on B1 with call reference 5, connected.
    void connectedCall() {
        feed(kOut, Q931(0x05, 0x05, {Speech(), Channel(0x89), Calling("3012"), Called("1234")}));
        // The answer carries the reference with its top bit set: 0x85 is reference 5 seen from the
        // other side, and the decoder finds the same slot by it.
        feed(0x8010, Q931(0x85, 0x07, {Channel(0x89)}));
    }
};

TEST(Q931Decoder, OutgoingCallConnectsAndEnds) {
    Trace r;
    // The national type of number puts a 0 in front, so 3012 and 1234 are reported as 03012 and
    // 01234.
    r.feed(kOut, Q931(0x05, 0x05, {Speech(), Channel(0x89), Calling("3012"), Called("1234")}));
    EXPECT_EQ(r.texts(), (std::vector<std::string>{"[CT] Anforderung zur Verbindungsherstellung 03012 -> 01234"}));
    EXPECT_TRUE(r.st.calls.InUse(1));
    EXPECT_EQ(r.st.calls.CallRef(1), 5);
    EXPECT_TRUE(r.st.calls.Outgoing(1));
    EXPECT_TRUE(r.st.calls.Speech(1));
    EXPECT_EQ(r.st.calls.CalledPlan(1), 1);

    // 0x8A names B2, although the set-up asked for B1 with 0x89. The slot follows the channel
    // named last, so the CONNECT below, with 0x89 again, has to clear B2.
    r.feed(kOut, Q931(0x85, 0x02, {Channel(0x8A)}));
    EXPECT_EQ(r.texts(), (std::vector<std::string>{"[CT] Anruf läuft..."}));
    EXPECT_TRUE(r.st.calls.Channels(1).B2);

    r.feed(0x8010, Q931(0x85, 0x07, {Channel(0x89)}));
    EXPECT_EQ(r.texts(), (std::vector<std::string>{"[CT] Verbunden mit 01234"}));
    const TraceEvent* c = r.first(Kind::Connect);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->callIndex, 1);
    EXPECT_TRUE(c->info[0].Channels.B1);
    EXPECT_FALSE(c->info[0].Channels.B2);
    EXPECT_EQ(c->info[0].CalledNumber, "01234");
    // The state is to be stored just when the connection as a whole changes: once as the first
    // call connects and once more as the last one ends.
    EXPECT_EQ(r.count(Kind::StoreState), 1);
    EXPECT_TRUE(r.st.connected);

    r.feed(0x8020, Q931(0x85, 0x45, {Element(0x08, {0x80, 0x90})}));
    EXPECT_EQ(r.texts(), (std::vector<std::string>{"[CT] Ein Kanal getrennt.", "[CT] Verbindung getrennt."}));
    // Together with the two texts this makes at least four events, which the reads of ev[1] and
    // ev[3] by position rely on. Each text comes before its Disconnect.
    ASSERT_EQ(r.count(Kind::Disconnect), 2);
    EXPECT_EQ(r.ev[1].callIndex, 1);
    EXPECT_TRUE(r.ev[1].channels.B1);
    // The field connected tells what is still up after the channel has gone: nothing here, but B1
    // when only a second channel leaves.
    EXPECT_FALSE(r.ev[1].connected.Any());
    EXPECT_EQ(r.ev[3].callIndex, 0);
    EXPECT_EQ(r.count(Kind::StoreState), 1);
    EXPECT_FALSE(r.st.connected);
    EXPECT_FALSE(r.st.calls.InUse(1));
}

TEST(Q931Decoder, SetupWithoutCalledNumberIsIgnoredUntilItsRelease) {
    Trace r;
    r.feed(kOut, Q931(0x07, 0x05, {Speech(), Channel(0x89)}));
    EXPECT_TRUE(r.ev.empty());
    EXPECT_FALSE(r.st.calls.InUse(1));
    // Reference 7 is remembered, so that later messages of this call are passed over quietly. The
    // release with 0x87, again 7 with the top bit set, takes it off the list.
    ASSERT_EQ(r.st.ignore.size(), 1u);
    r.feed(0x8010, Q931(0x87, 0x5A));
    EXPECT_TRUE(r.ev.empty());
    EXPECT_TRUE(r.st.ignore.empty());
}

TEST(Q931Decoder, SetupFromTheNetworkOnlyRings) {
    Trace r;
    // Type 0x11 is an international number and gets 00 in front: 301111 becomes 00301111, while
    // 5555 becomes 05555.
    r.feed(kTraceWordFromNetwork, Q931(0x83, 0x05, {Speech(), Channel(0x8A), Calling("301111", 0x11), Called("5555")}));
    EXPECT_EQ(r.texts(), (std::vector<std::string>{"[CT] Eingehender Anruf 00301111 -> 05555"}));
    const TraceEvent* ring = r.first(Kind::Ring);
    ASSERT_NE(ring, nullptr);
    EXPECT_EQ(ring->caller, "00301111");
    EXPECT_EQ(ring->receiver, "05555");
    EXPECT_TRUE(ring->channels.B2);
    // A ringing call takes no slot, so the CONNECT with its reference finds no call and reports
    // nothing.
    EXPECT_FALSE(r.st.calls.InUse(1));
    r.feed(0x8010, Q931(0x03, 0x07, {Channel(0x8A)}));
    EXPECT_TRUE(r.ev.empty());
}

TEST(Q931Decoder, ConnectNeedsItsTraceWordButTheAcknowledgeIsFollowed) {
    Trace r;
    r.feed(kOut, Q931(0x05, 0x05, {Speech(), Channel(0x89), Called("1234")}));
    // Under this trace word the CONNECT counts for nothing, though its reference and channel fit.
    // The acknowledge under the same word then reports the connection in its place.
    r.feed(kTraceWordAck, Q931(0x85, 0x07, {Channel(0x89)}));
    EXPECT_TRUE(r.ev.empty());
    r.feed(kTraceWordAck, Q931(0x05, 0x0F));
    EXPECT_EQ(r.texts(), (std::vector<std::string>{"[CT] Verbunden bestätigt mit 01234"}));
    EXPECT_EQ(r.count(Kind::Connect), 1);
}

TEST(Q931Decoder, SecondChannelJoinsAndLeaves) {
    Trace r;
    r.connectedCall();
    r.feed(kOut, Q931(0x06, 0x05, {Speech(), Called("1234")}));
    EXPECT_TRUE(r.st.calls.InUse(2));
    // The second slot is taken because the number is the same as in the first call, but its
    // reference stays 0 until the set-up acknowledge brings 6 along with the channel.
    EXPECT_EQ(r.st.calls.CallRef(2), 0);
    r.feed(kOut, Q931(0x86, 0x0D, {Channel(0x8A)}));
    EXPECT_EQ(r.st.calls.CallRef(2), 6);
    EXPECT_TRUE(r.st.calls.Channels(2).B2);

    r.feed(0x8010, Q931(0x86, 0x07, {Channel(0x8A)}));
    EXPECT_EQ(r.texts(), (std::vector<std::string>{"[CT] 2. Kanal mit 01234"}));
    const TraceEvent* c = r.first(Kind::Connect);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->callIndex, 2);

    // The second channel goes; the first stays.
    r.feed(0x8020, Q931(0x86, 0x45));
    EXPECT_EQ(r.texts(), (std::vector<std::string>{"[CT] Ein Kanal zu 01234 getrennt."}));
    ASSERT_EQ(r.count(Kind::Disconnect), 1);
    const TraceEvent* d = r.first(Kind::Disconnect);
    EXPECT_EQ(d->callIndex, 2);
    EXPECT_TRUE(d->channels.B2);
    EXPECT_TRUE(d->connected.B1);
    EXPECT_FALSE(d->connected.B2);
    // One slot is still connected, so the connection as a whole goes on.
    EXPECT_TRUE(r.st.connected);
}

TEST(Q931Decoder, SecondSetupToAnotherNumberIsIgnored) {
    Trace r;
    r.connectedCall();
    // 999 is not the number of the call that is up, so this set-up gets no slot and reference 9
    // goes on the ignore list. The CONNECT with 0x89 must then stay silent.
    r.feed(kOut, Q931(0x09, 0x05, {Called("999")}));
    EXPECT_FALSE(r.st.calls.InUse(2));
    EXPECT_EQ(r.st.ignore.size(), 1u);
    r.feed(0x8010, Q931(0x89, 0x07, {Channel(0x8A)}));
    EXPECT_TRUE(r.ev.empty());
}

TEST(Q931Decoder, AlertingOfTheSecondSlotEndsTheIndication) {
    Trace r;
    r.feed(kOut, Q931(0x05, 0x05, {Called("1234")}));
    r.feed(kOut, Q931(0x06, 0x05, {Called("1234")}));
    r.feed(kOut, Q931(0x86, 0x0D, {Channel(0x8A)}));
    ByteVec two = Q931(0x86, 0x01);
    const ByteVec proceeding = Q931(0x85, 0x02, {Channel(0x89)});
    // Both messages travel in one indication. The alerting belongs to slot 2 and stops the
    // decoding there, so the proceeding for slot 1 behind it is not reached.
    two.insert(two.end(), proceeding.begin(), proceeding.end());
    r.feed(kOut, two);
    EXPECT_TRUE(r.ev.empty());
    // The same proceeding alone is decoded.
    r.feed(kOut, proceeding);
    EXPECT_EQ(r.texts(), (std::vector<std::string>{"[CT] Anruf läuft..."}));
}

TEST(Q931Decoder, BytesInsideElementsAreNoFurtherMessage) {
    Trace r;
    r.feed(kOut, Q931(0x05, 0x05, {Called("1234")}));
    // A display whose text holds what looks like a CONNECT of the call.
    r.feed(0x8010, Q931(0x85, 0x02, {Element(0x28, {0x08, 0x01, 0x85, 0x07, 0x18, 0x01, 0x8A}), Channel(0x89)}));
    EXPECT_EQ(r.texts(), (std::vector<std::string>{"[CT] Anruf läuft..."}));
    // B1 comes from the real channel element. Had the display text been scanned, its 0x8A would
    // have set B2 and its 0x07 would have connected the call.
    EXPECT_TRUE(r.st.calls.Channels(1).B1);
    EXPECT_FALSE(r.st.calls.Connected(1));
}

TEST(Q931Decoder, ResetEndsBothSlots) {
    Trace r;
    r.connectedCall();
    // ResetTrace is called without feed and nothing else empties the list, so the events of
    // connectedCall have to go first.
    r.ev.clear();
    ResetTrace(r.st, r.ev);
    EXPECT_EQ(r.texts(), (std::vector<std::string>{"[CT] (RESET) Verbindung zu 01234 getrennt."}));
    ASSERT_EQ(r.count(Kind::Disconnect), 2);
    EXPECT_TRUE(r.ev[1].channels.B1);
    // The reset reports both slots with their channels, B2 too, though only the first slot held a
    // call.
    EXPECT_TRUE(r.ev[2].channels.B2);
    EXPECT_FALSE(r.st.calls.InUse(1));
    EXPECT_FALSE(r.st.connected);
}

TEST(Q931Decoder, IgnoreListKeepsTheNewest32) {
    Trace r;
    // None of these set-ups has a called number, so each reference is put on the list. Of 40 the
    // oldest 8 fall out, which leaves 9 to 40.
    for (std::uint8_t cr = 1; cr <= 40; ++cr) r.feed(kOut, Q931(cr, 0x05));
    ASSERT_EQ(r.st.ignore.size(), 32u);
    EXPECT_EQ(r.st.ignore.front(), 9);
    EXPECT_EQ(r.st.ignore.back(), 40);
}

TEST(Q931Decoder, TwoOctetCallReferenceMasksItsFlag) {
    Trace r;
    r.feed(kOut, ByteVec{0x08, 0x02, 0x01, 0x23, 0x05, 0x70, 0x03, 0xA1, '7', '7'});
    EXPECT_EQ(r.st.calls.CallRef(1), 0x0123);
    // 0x81 0x23 without the top bit of its first octet is 0x0123 again. Unmasked it would be
    // 0x8123 and match no slot.
    r.feed(0x8010, ByteVec{0x08, 0x02, 0x81, 0x23, 0x07});
    EXPECT_EQ(r.texts(), (std::vector<std::string>{"[CT] Verbunden mit 077"}));
}

// Numbers and channels read from set-ups that are odd or broken.
struct SetupCase {
    // Becomes part of the test's name, so it must be unique and made of letters, digits and
    // underscores only.
    const char* name;
    ByteVec elements;
    const char* calling;
    const char* called;
    bool b1, b2;
};

class SetupElements : public ::testing::TestWithParam<SetupCase> {};

TEST_P(SetupElements, AreReadByTheirLengths) {
    const SetupCase& c = GetParam();
    Trace r;
    ByteVec q = Q931(0x05, 0x05);
    // The elements are appended as raw bytes, so that a case can also hold broken lengths and
    // octets without a length.
    q.insert(q.end(), c.elements.begin(), c.elements.end());
    r.feed(kOut, q);
    EXPECT_EQ(r.st.calls.Calling(1), c.calling);
    EXPECT_EQ(r.st.calls.Called(1), c.called);
    EXPECT_EQ(r.st.calls.Channels(1).B1, c.b1);
    EXPECT_EQ(r.st.calls.Channels(1).B2, c.b2);
}

ByteVec cat(std::initializer_list<ByteVec> parts) {
    ByteVec v;
    for (const auto& p : parts) v.insert(v.end(), p.begin(), p.end());
    return v;
}

// Octets with the top bit set carry no length. 0x9E shifts the codeset for the next element only,
// so the channel after it is passed over but the called number is read; 0x96 shifts for all that
// follows, so its channel stays hidden. The truncated calling number claims 9 octets where 3 are
// left and is dropped, while the called number before it stays.
INSTANTIATE_TEST_SUITE_P(
    Q931Decoder, SetupElements,
    ::testing::Values(
        SetupCase{"plain", cat({Channel(0x89), Calling("3012"), Called("1234")}), "03012", "01234", true, false},
        SetupCase{"international", cat({Calling("4930", 0x11), Called("1")}), "004930", "01", false, false},
        SetupCase{"octet3WithExtension", cat({Element(0x6C, {0xA1, '5', '6'}), Called("1")}), "056", "01", false, false},
        SetupCase{"unknownTypeOfNumber", cat({Element(0x6C, {0x81, '5'}), Element(0x70, {0x80, '9'})}), "5", "9", false,
                  false},
        SetupCase{"displayWithElementBytes",
                  cat({Element(0x28, {'l', 'p', 0x18, 0x01, 0x8A}), Channel(0x89), Called("1234")}), "", "01234", true,
                  false},
        SetupCase{"truncatedCalling", cat({Called("1234"), ByteVec{0x6C, 0x09, 0x21, 0x80, '1'}}), "", "01234", false,
                  false},
        SetupCase{"singleOctetElements", cat({ByteVec{0xA1, 0x9E}, Element(0x18, {0x8A}), ByteVec{0xA0}, Called("42")}),
                  "", "042", false, false},
        SetupCase{"lockingShiftHidesCodeset6", cat({Called("42"), ByteVec{0x96}, Channel(0x89)}), "", "042", false,
                  false}),
    [](const auto& info) { return std::string(info.param.name); });

// Indications that must be dropped or skipped without a report or a change of state.
struct MalformedCase {
    const char* name;
    ByteVec message; // the whole indication
};

class Malformed : public ::testing::TestWithParam<MalformedCase> {};

TEST_P(Malformed, IsSkipped) {
    Trace r;
    // A call with reference 5 is waiting for its CONNECT, so a damaged message that is decoded
    // after all would show as an event or a changed slot.
    r.feed(kOut, Q931(0x05, 0x05, {Speech(), Channel(0x89), Called("1234")}));
    const auto before = r.st.calls.Bytes;
    r.ev.clear();
    // The cases are whole indications with their own header and length, so they go to the decoder
    // directly; feed would wrap them a second time.
    DecodeTraceIndication(r.st, GetParam().message, r.ev);
    EXPECT_TRUE(r.ev.empty());
    EXPECT_EQ(r.st.calls.Bytes, before);
}

ByteVec shorten(ByteVec m, std::size_t n) {
    m.resize(n);
    return m;
}

// The length of the whole indication stands in the first two bytes, low byte first. The message is
// taken by value, so kConnect itself stays intact.
ByteVec withLength(ByteVec m, std::uint16_t len) {
    m[0] = static_cast<std::uint8_t>(len & 0xFF);
    m[1] = static_cast<std::uint8_t>(len >> 8);
    return m;
}

// Undamaged, this would connect the waiting call, so a case made from it is skipped for its damage
// alone.
const ByteVec kConnect = Indication(0x8010, Q931(0x85, 0x07, {Channel(0x89)}));

// Both bounds count: a length one byte beyond the data is refused, and with 29 declared the bytes
// behind that are not read although they are there. Call reference lengths of 0 and 3 are refused,
// while 1 and 2 are read elsewhere in these tests. The run of 300 discriminators must come to an
// end without a report.
INSTANTIATE_TEST_SUITE_P(
    Q931Decoder, Malformed,
    ::testing::Values(MalformedCase{"empty", {}}, MalformedCase{"belowHeader", shorten(kConnect, 25)},
                      MalformedCase{"lengthBelowHeader", withLength(kConnect, 20)},
                      MalformedCase{"lengthBeyondData", withLength(kConnect, static_cast<std::uint16_t>(kConnect.size() + 1))},
                      MalformedCase{"callReferenceLength0", Indication(0x8010, {0x08, 0x00, 0x07, 0x18, 0x01, 0x89})},
                      MalformedCase{"callReferenceTooLong", Indication(0x8010, {0x08, 0x03, 0x85, 0x00, 0x00, 0x07})},
                      MalformedCase{"typeBeyondData", Indication(0x8010, {0x08, 0x01, 0x85})},
                      MalformedCase{"typeBeyondDeclaredLength", withLength(kConnect, 29)},
                      MalformedCase{"onlyDiscriminators", Indication(0x8010, ByteVec(300, 0x08))}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace kalmora
