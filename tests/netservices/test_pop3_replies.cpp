// The POP3 reply parser, the size column and the small pure rules of the mail check.
#include <gtest/gtest.h>

#include "netservices/MailClientCommand.h"
#include "netservices/MailPass.h"
#include "netservices/Pop3Reply.h"

using namespace kalmora;
using namespace kalmora::pop3;

// Feeds fixed strings and numbers to the parsing and rule functions and compares the results, so
// no connection or mailbox is needed. Most checks stand alone. State carries over only in
// LineFramer, whose next() calls hand out the fed bytes in order, and in the message list that is
// edited in place. Number parsers report rejected input with an empty result, whereas a status
// line that fits neither form comes back as Garbled with empty text.
TEST(Pop3Replies, StatusLines) {
    struct Case {
        const char* line;
        Status status;
        const char* text;
    } cases[] = {
        {"+OK", Status::Ok, ""},
        {"+OK 2 320", Status::Ok, "2 320"},
        {"-ERR nein", Status::Err, "nein"},
        {"-ERR", Status::Err, ""},
        {"+OKAY", Status::Garbled, ""},
        {"ok", Status::Garbled, ""},
        {"", Status::Garbled, ""},
        {" +OK", Status::Garbled, ""},
    };
    for (const Case& c : cases) {
        StatusLine s = ParseStatusLine(c.line);
        EXPECT_EQ(s.status, c.status) << c.line;
        EXPECT_EQ(s.text, c.text) << c.line;
    }
}

TEST(Pop3Replies, NumbersOfStatListAndUidl) {
    ASSERT_TRUE(ParseStat("2 320"));
    // Words after the two numbers are ignored, but a missing or negative number rejects the reply.
    EXPECT_EQ(ParseStat("2 320 extra")->count, 2);
    EXPECT_FALSE(ParseStat("2"));
    EXPECT_FALSE(ParseStat("-2 320"));
    // Twenty digits exceed a 64-bit integer, so overflow must reject the reply instead of wrapping
    // to a plausible count.
    EXPECT_FALSE(ParseStat("99999999999999999999 1"));
    EXPECT_EQ(ParseListReply("3 1200", 3)->size, 1200);
    // A missing size still gives a result, with -1 for unknown, which keeps it apart from a
    // rejected reply.
    EXPECT_EQ(ParseListReply("3", 3)->size, -1);
    EXPECT_FALSE(ParseListReply("4 1200", 3));  // a listing of another message
    EXPECT_EQ(ParseUidLine("1 abc-XYZ")->uid, "abc-XYZ");
    EXPECT_FALSE(ParseUidLine("0 abc"));
    // POP3 allows a unique id 70 characters, and this one has 71.
    EXPECT_FALSE(ParseUidLine("1 " + std::string(71, 'a')));
    EXPECT_FALSE(ParseUidLine("1 a b"));
    EXPECT_TRUE(IsStlsCapability("stls"));
    EXPECT_TRUE(IsStlsCapability("STLS extra"));
    EXPECT_FALSE(IsStlsCapability("USER"));
    EXPECT_FALSE(IsStlsCapability("STLSX"));
}

TEST(Pop3Replies, FramingCapsEveryLine) {
    LineFramer f;
    std::string line;
    // A bare LF ends a line just as CRLF does. The doubled dot is a stuffed one and loses its
    // first dot, while a lone dot ends the multi-line answer.
    f.feed("+OK eins\r\nzwei\n..drei\r\n.\r\nunfertig");
    ASSERT_EQ(f.next(line, 100), LineFramer::Next::Line);
    EXPECT_EQ(line, "+OK eins");
    ASSERT_EQ(f.next(line, 100), LineFramer::Next::Line);
    EXPECT_EQ(line, "zwei");
    ASSERT_EQ(f.next(line, 100), LineFramer::Next::Line);
    EXPECT_EQ(UnstuffLine(line).text, ".drei");
    ASSERT_EQ(f.next(line, 100), LineFramer::Next::Line);
    EXPECT_TRUE(UnstuffLine(line).end);
    EXPECT_EQ(f.next(line, 100), LineFramer::Next::NeedMore);
    EXPECT_EQ(f.next(line, 4), LineFramer::Next::TooLong);  // "unfertig" can no longer fit

    LineFramer g;
    // The limit also holds for a line that has arrived whole: 10 characters against 9.
    g.feed(std::string(10, 'x') + "\r\n");
    EXPECT_EQ(g.next(line, 9), LineFramer::Next::TooLong);
    LineFramer h;
    h.feed(std::string(10, 'x') + "\r");  // the CR does not count
    EXPECT_EQ(h.next(line, 10), LineFramer::Next::NeedMore);
}

TEST(Pop3Replies, HeaderFieldsAndShownText) {
    // Field names match in any case, a folded line is joined to its field with its tab kept, and
    // the first Subject wins. The blank line ends the header, so the From in the body changes
    // nothing.
    HeaderFields h = ParseHeaderFields("Received: x\nFROM: Anna <anna@example.org>\nSubject: Ein\n"
                                       " langer\tBetreff\nsubject: zweiter\nMessage-Id: <1@x>\n\n"
                                       "From: im Text\n");
    EXPECT_EQ(h.from, "Anna <anna@example.org>");
    EXPECT_EQ(h.subject, "Ein langer\tBetreff");
    EXPECT_EQ(h.messageId, "<1@x>");
    EXPECT_EQ(ShownText("Rechnung\tMärz\r\n"), "Rechnung März");
    // The literal is split because the hex escape would otherwise take in the "e" as another
    // digit.
    EXPECT_EQ(ShownText("Gr\xFC\xDF" "e"), "Grüße");  // Windows-1252 bytes

    // A hostile header keeps bounded fields, cut between characters.
    std::string huge = "Subject: " + std::string(5000, 'a') + "\n";
    // Folded lines count towards the same cap: 5000 + 100 * 1001 makes 105100 characters offered
    // for one field.
    for (int i = 0; i < 100; ++i) huge += " " + std::string(1000, 'b') + "\n";
    EXPECT_EQ(ParseHeaderFields(huge).subject.size(), kMaxHeaderField);
    EXPECT_EQ(ParseHeaderFields("Subject: ohne Zeilenende").subject, "ohne Zeilenende");
    std::string umlauts;
    for (int i = 0; i < 600; ++i) umlauts += "ä";
    const std::string shown = ShownText(umlauts);
    EXPECT_LE(shown.size(), kMaxShownText);
    // Each "ä" takes two bytes in UTF-8, so an odd length would mean a character cut in half.
    EXPECT_EQ(shown.size() % 2, 0u);
}

TEST(MailCheckRules, SizeColumn) {
    // The unit changes just past a boundary: 1048576 still shows in KB, one byte more in MB. The
    // unknown size -1 shows the same text as 4294967295, its unsigned 32-bit value.
    const std::pair<std::int64_t, const char*> cases[] = {
        {99, "99 Byte"},     {100, "1 KB"}, {1048576, "1024 KB"}, {1048577, "1 MB"},
        {0, "0 Byte"},       {4294967295LL, "4294967295 Byte"},  {-1, "4294967295 Byte"},
        {2147483647, "1 GB"},
    };
    for (const auto& [size, text] : cases) EXPECT_EQ(SizeText(size), text) << size;
}

TEST(MailCheckRules, PassDueOnSecondsOfTheDay) {
    // In the last two rows the times are 20 seconds apart by the clock but 86380 as plain numbers,
    // and the pass is due in either order.
    struct Case {
        int now, last, interval;
        bool due;
    } cases[] = {
        {3600, 3600, 0, true},        // a new worker (interval 0) always checks
        {3660, 3600, 300, false},     // 60 s after the switch-on
        {3900, 3600, 300, true},      // 300 s later
        {3899, 3600, 300, false},
        {10, 86390, 300, true},       // across midnight
        {86390, 10, 300, true},
    };
    for (const Case& c : cases) EXPECT_EQ(PassDue(c.now, c.last, c.interval), c.due) << c.now << " " << c.last;
}

TEST(MailCheckRules, DeleteRenumbersLaterMessagesOfTheSameAccount) {
    auto h = [](const char* account, std::int64_t n) {
        MailHeader m;
        m.host = "pop.example";
        m.account = account;
        m.number = n;
        return m;
    };
    // Both accounts share a host and a number 3, so the host alone must not decide which entries
    // move: A's 3 becomes 2, B's stays.
    std::vector<MailHeader> list = {h("A", 1), h("A", 2), h("A", 3), h("B", 3)};
    RemoveAndRenumber(list, 1);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].number, 1);
    EXPECT_EQ(list[1].account, "A");
    EXPECT_EQ(list[1].number, 2);
    EXPECT_EQ(list[2].account, "B");
    EXPECT_EQ(list[2].number, 3);
}

TEST(MailClientCommand, DesktopExecLine) {
    // Only the Exec of the [Desktop Entry] group counts, not that of a later action.
    const char* file = "[Desktop Entry]\nName=Post\nExec=\"/opt/my mail/bin/post\" --compose %u\n"
                       "[Desktop Action New]\nExec=other\n";
    EXPECT_EQ(CleanExecLine(ExecLineOfDesktopFile(file)), "\"/opt/my mail/bin/post\" --compose");
    // Field codes such as %U are dropped together with their spare space, while %% stands for one
    // literal percent sign.
    EXPECT_EQ(CleanExecLine("thunderbird -mail %U 100%%"), "thunderbird -mail 100%");
    EXPECT_EQ(ExecLineOfDesktopFile("[Other]\nExec=x\n"), "");
}
