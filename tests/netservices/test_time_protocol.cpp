// The time protocol: the decode as a pure function, and one query against a time server on the
// loopback interface for each kind of answer.
#include <gtest/gtest.h>

#include <QSignalSpy>

#include <array>
#include <cstdlib>
#include <ctime>

#include "netservices/TimeProtocol.h"
#include "support/PrivateBus.h"
#include "FakeTimeServer.h"

using namespace kalmora;
using kalmora::test::coreApp;
using kalmora::test::FakeTimeServer;

namespace {

// 1 April 2024 00:00:00 UTC.
constexpr std::int64_t kFirstApril2024 = 1711929600;
const QByteArray kApril2024Bytes("\xE9\xB4\x77\x80", 4);

// Sets a time zone for the life of the object.
class ZoneScope {
public:
    explicit ZoneScope(const char* zone) {
        if (const char* old = std::getenv("TZ")) old_ = old, had_ = true;
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    ~ZoneScope() {
        if (had_) ::setenv("TZ", old_.c_str(), 1);
        else ::unsetenv("TZ");
        ::tzset();
    }

private:
    std::string old_;
    bool had_ = false;
};

struct QueryResult {
    bool ok = false;
    qint64 unix = 0;
};

QueryResult query(quint16 port, const QString& host = QStringLiteral("127.0.0.1")) {
    TTimeClient client;
    client.HostName = host;
    client.Port = port;
    client.ReadTimeoutMs = 100; // silence ends the query soon
    client.GuardMs = 10000;
    client.EarliestUnix = kFirstApril2024 - 86400;
    QSignalSpy spy(&client, &TTimeClient::finished);
    client.Query();
    EXPECT_TRUE(spy.wait(10000));
    EXPECT_EQ(spy.count(), 1);
    if (spy.isEmpty()) return {};
    return {spy.at(0).at(0).toBool(), spy.at(0).at(1).toLongLong()};
}

} // namespace

TEST(TimeProtocolDecode, FourBytesHighByteFirstAndNothingElse) {
    const std::uint8_t april[] = {0xE9, 0xB4, 0x77, 0x80};
    EXPECT_EQ(DecodeTimeProtocol(april, 0), kFirstApril2024);
    const std::uint8_t five[] = {0xE9, 0xB4, 0x77, 0x80, 0x00};
    EXPECT_FALSE(DecodeTimeProtocol(five, 0));
    EXPECT_FALSE(DecodeTimeProtocol(std::span(april, 3), 0));
    EXPECT_FALSE(DecodeTimeProtocol({}, 0));
    EXPECT_EQ(DecodeTimeProtocol(april, kFirstApril2024), kFirstApril2024);
    EXPECT_GT(ProgramBuildDayUnix(), kFirstApril2024);
    EXPECT_EQ(ProgramBuildDayUnix() % 86400, 0);
}

// The 32-bit count wraps at 06:28:16 UTC on 7 February 2036; a count that would lie before the
// earliest time (the program's build day) is one of the next era.
TEST(TimeProtocolDecode, CountsBeforeTheBuildAreTheNextEra) {
    struct Case {
        std::array<std::uint8_t, 4> bytes;
        std::int64_t earliest;
        int year, month, day, hour, minute, second;
    };
    const Case cases[] = {
        // 1 April 2024 itself, and one second after it as the earliest time: the next era.
        {{0xE9, 0xB4, 0x77, 0x80}, kFirstApril2024, 2024, 4, 1, 0, 0, 0},
        {{0xE9, 0xB4, 0x77, 0x80}, kFirstApril2024 + 1, 2160, 5, 8, 6, 28, 16},
        // The last second of the first era.
        {{0xFF, 0xFF, 0xFF, 0xFF}, kFirstApril2024, 2036, 2, 7, 6, 28, 15},
        // Zeros: the first second of the next era, not 1900.
        {{0x00, 0x00, 0x00, 0x00}, kFirstApril2024, 2036, 2, 7, 6, 28, 16},
        // 1 January 2040 00:00:00 UTC, sent after the wrap as 2040-01-01 minus 2036-02-07 06:28:16.
        {{0x07, 0x54, 0xFD, 0x00}, kFirstApril2024, 2040, 1, 1, 0, 0, 0},
        // The same answer from a program built before the wrap: still 2040.
        {{0x07, 0x54, 0xFD, 0x00}, ProgramBuildDayUnix(), 2040, 1, 1, 0, 0, 0},
    };
    ZoneScope utc("UTC");
    for (const Case& c : cases) {
        const auto unix = DecodeTimeProtocol(c.bytes, c.earliest);
        ASSERT_TRUE(unix);
        EXPECT_GE(*unix, c.earliest);
        const LocalDateTime t = UtcToLocal(*unix);
        EXPECT_EQ((std::array{t.year, t.month, t.day, t.hour, t.minute, t.second}),
                  (std::array{c.year, c.month, c.day, c.hour, c.minute, c.second}))
            << int(c.bytes[0]) << " " << int(c.bytes[1]) << " " << int(c.bytes[2]) << " " << int(c.bytes[3]);
    }
}

// Local time follows the time-zone database for the instant, not the bias of today.
TEST(TimeProtocolDecode, LocalTimeOfTheInstant) {
    ZoneScope berlin("Europe/Berlin");
    const LocalDateTime summer = UtcToLocal(kFirstApril2024);
    EXPECT_EQ(summer.year, 2024);
    EXPECT_EQ(summer.month, 4);
    EXPECT_EQ(summer.day, 1);
    EXPECT_EQ(summer.hour, 2); // daylight time: UTC + 2
    const LocalDateTime winter = UtcToLocal(kFirstApril2024 - 31 * 86400 + 3600 * 5);
    EXPECT_EQ(winter.hour, 6); // 1 March, standard time: UTC + 1
    EXPECT_EQ(LocalToUtc(summer), kFirstApril2024);
    EXPECT_EQ(LocalToUtc(winter), kFirstApril2024 - 31 * 86400 + 3600 * 5);
}

TEST(TimeClient, AnswersOfATimeServer) {
    coreApp();
    // The first second after the wrap of 2036.
    constexpr std::int64_t kWrap2036 = kTimeProtocolEra - kTimeProtocolEpochOffset;
    struct Case {
        const char* name;
        QByteArray answer;
        bool close;
        bool ok;
        std::int64_t unix;
    };
    const Case cases[] = {
        {"four bytes", kApril2024Bytes, true, true, kFirstApril2024},
        {"four bytes, connection left open", kApril2024Bytes, false, true, kFirstApril2024},
        {"five bytes", kApril2024Bytes + QByteArray(1, '\0'), true, false, 0},
        {"three bytes and close", kApril2024Bytes.left(3), true, false, 0},
        {"three bytes and silence", kApril2024Bytes.left(3), false, false, 0},
        {"close at once", {}, true, false, 0},
        {"silence", {}, false, false, 0},
        {"four zero bytes: the wrap of 2036", QByteArray(4, '\0'), true, true, kWrap2036},
        {"a flood", QByteArray(100000, '\x7f'), true, false, 0},
    };
    for (const Case& c : cases) {
        FakeTimeServer server(c.answer, c.close);
        const QueryResult r = query(server.port());
        EXPECT_EQ(r.ok, c.ok) << c.name;
        if (c.ok) {
            EXPECT_EQ(r.unix, c.unix) << c.name;
        }
        EXPECT_EQ(server.connections, 1) << c.name;
    }
}

TEST(TimeClient, RefusedEmptyHostAndAbort) {
    coreApp();
    EXPECT_FALSE(query(kalmora::test::refusedPort()).ok);
    EXPECT_FALSE(query(37, QString()).ok); // no connection is tried

    // An abort ends a query without a result, once.
    FakeTimeServer silent({}, false);
    TTimeClient client;
    client.HostName = QStringLiteral("127.0.0.1");
    client.Port = silent.port();
    QSignalSpy spy(&client, &TTimeClient::finished);
    client.Query();
    EXPECT_TRUE(client.Running());
    client.Abort();
    ASSERT_EQ(spy.count(), 1);
    EXPECT_FALSE(spy.at(0).at(0).toBool());
    EXPECT_FALSE(client.Running());
}

// The guard ends a query that a server keeps alive with one byte at a time.
TEST(TimeClient, GuardEndsATrickle) {
    coreApp();
    FakeTimeServer server(QByteArray(1, '\x01'), false);
    TTimeClient client;
    client.HostName = QStringLiteral("127.0.0.1");
    client.Port = server.port();
    client.ReadTimeoutMs = 10000;
    client.GuardMs = 50;
    QSignalSpy spy(&client, &TTimeClient::finished);
    client.Query();
    ASSERT_TRUE(spy.wait(5000));
    EXPECT_FALSE(spy.at(0).at(0).toBool());
}
