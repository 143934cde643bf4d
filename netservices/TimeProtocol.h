#pragma once
// The time client: one query of a time server over the Time Protocol (RFC 868, TCP port 37).
// The client sends nothing; the server answers with the seconds since 1 January 1900 00:00 UTC
// as four bytes, high byte first, and closes. Everything the server sends is hostile input:
// only exactly four bytes count. The count wraps in 2036: a time before the program was built
// is read as one of the next era.
//
// The query runs on the main thread's event loop (no thread, no blocking): connect, then reads
// that wait at most ReadTimeoutMs each until four bytes are there, all of it under a guard of
// GuardMs. Both waits are members so that tests run them short.

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>

#include <cstdint>
#include <optional>
#include <span>

#include "platform/Clock.h"

class QTcpSocket;

namespace kalmora {

// Seconds between 1 January 1900 and 1 January 1970 (both UTC).
inline constexpr std::int64_t kTimeProtocolEpochOffset = 2208988800;

// The span of the 32-bit count: after 6:28:16 UTC on 7 February 2036 it starts again at 0.
inline constexpr std::int64_t kTimeProtocolEra = std::int64_t{1} << 32;

// Decodes a time server's answer to seconds since 1970 (UTC). Nothing unless `answer` holds
// exactly four bytes. A count that would lie before `earliestUnix` is read in the next era
// (after the wrap of 2036), so the result is never before `earliestUnix`.
std::optional<std::int64_t> DecodeTimeProtocol(std::span<const std::uint8_t> answer, std::int64_t earliestUnix);

// The start of the day on which this program was built (UTC seconds since 1970): the earliest
// time a server may report.
std::int64_t ProgramBuildDayUnix();

class TTimeClient : public QObject {
    Q_OBJECT
public:
    explicit TTimeClient(QObject* parent = nullptr);
    ~TTimeClient() override;

    QString HostName;
    quint16 Port = 37;
    int ReadTimeoutMs = 2500;
    int GuardMs = 60000;
    std::int64_t EarliestUnix = ProgramBuildDayUnix();

    // Starts one query; `finished` follows exactly once (also for an empty host).
    void Query();
    // Ends a running query without a result (`finished` follows).
    void Abort();
    bool Running() const { return socket_ != nullptr; }

signals:
    // `ok` false: no result (no connection, wrong length, silence).
    void finished(bool ok, qint64 unixSeconds);

private:
    void take();
    void settle();
    void finish(std::optional<std::int64_t> result);

    QTcpSocket* socket_ = nullptr;
    QByteArray buffer_;
    QTimer readTimer_;
    QTimer guard_;
};

} // namespace kalmora
