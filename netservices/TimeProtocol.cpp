/*
 * One query runs from Query to finish: the socket's signals feed take, which gathers bytes, settle
 * judges them through DecodeTimeProtocol, and finish tears everything down and emits the result.
 * Failures and timeouts end in finish too, so cleanup lives in one place. A non-null `socket_`
 * means a query is running, and the handlers test it before they touch the socket.
 */
#include "netservices/TimeProtocol.h"

#include <QTcpSocket>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <utility>

namespace kalmora {

std::optional<std::int64_t> DecodeTimeProtocol(std::span<const std::uint8_t> answer, std::int64_t earliestUnix) {
    if (answer.size() != 4) return std::nullopt;
    // Each byte is widened to unsigned 32 bits before the shift; as a promoted int, a first byte
    // of 0x80 or more would reach the sign bit.
    const std::uint32_t seconds = (std::uint32_t{answer[0]} << 24) | (std::uint32_t{answer[1]} << 16) |
                                  (std::uint32_t{answer[2]} << 8) | std::uint32_t{answer[3]};
    // Signed 64-bit arithmetic lets the difference go negative. A count of 2208988800 gives 0; a
    // count of 0 gives -2208988800, and one era added makes that 2085978496, a time in 2036.
    std::int64_t unix = static_cast<std::int64_t>(seconds) - kTimeProtocolEpochOffset;
    // The count wraps on 7 February 2036: a time before `earliestUnix` belongs to the next era.
    if (unix < earliestUnix) unix += kTimeProtocolEra;
    return unix;
}

std::int64_t ProgramBuildDayUnix() {
    // __DATE__ is "Mmm dd yyyy".
    static const std::int64_t day = [] {
        const char* text = __DATE__;
        static constexpr const char* kMonths = "JanFebMarAprMayJunJulAugSepOctNovDec";
        // The offset in the packed names gives the month: "Mar" is found at 6, and 6 / 3 + 1 = 3.
        const char* at = std::strstr(kMonths, std::string(text, 3).c_str());
        const unsigned month = at ? static_cast<unsigned>((at - kMonths) / 3 + 1) : 1;
        // atoi skips the blank that pads a one-digit day and stops at the next one.
        const int dayOfMonth = std::atoi(text + 4);
        const int year = std::atoi(text + 7);
        const std::chrono::sys_days d =
            std::chrono::year{year} / std::chrono::month{month} / std::chrono::day{static_cast<unsigned>(dayOfMonth)};
        return static_cast<std::int64_t>(d.time_since_epoch().count()) * 86400;
    }();
    return day;
}

TTimeClient::TTimeClient(QObject* parent) : QObject(parent) {
    readTimer_.setSingleShot(true);
    guard_.setSingleShot(true);
    connect(&readTimer_, &QTimer::timeout, this, [this] { finish(std::nullopt); });
    connect(&guard_, &QTimer::timeout, this, [this] { finish(std::nullopt); });
}

TTimeClient::~TTimeClient() {
    // Disconnecting comes first because abort can emit `disconnected`, which would run settle and
    // emit `finished` from an object being destroyed.
    if (socket_) {
        socket_->disconnect(this);
        socket_->abort();
        delete socket_;
    }
}

void TTimeClient::Query() {
    if (socket_) return; // one query at a time
    buffer_.clear();
    if (HostName.isEmpty()) {
        // Queued, so that `finished` arrives after Query has returned, as it does for a real
        // query.
        QMetaObject::invokeMethod(this, [this] { emit finished(false, 0); }, Qt::QueuedConnection);
        return;
    }
    socket_ = new QTcpSocket(this);
    // The read timer starts only with the connection; until then the guard alone limits the wait.
    connect(socket_, &QTcpSocket::connected, this, [this] { readTimer_.start(ReadTimeoutMs); });
    connect(socket_, &QTcpSocket::readyRead, this, &TTimeClient::take);
    // A closed connection or an error: what arrived before it is judged, else no result.
    connect(socket_, &QTcpSocket::disconnected, this, &TTimeClient::settle);
    connect(socket_, &QTcpSocket::errorOccurred, this, &TTimeClient::settle);
    guard_.start(GuardMs);
    socket_->connectToHost(HostName, Port);
}

void TTimeClient::Abort() {
    if (socket_) finish(std::nullopt);
}

void TTimeClient::take() {
    if (!socket_) return;
    // At most five bytes are kept: enough to tell four from more.
    const qint64 room = 5 - buffer_.size();
    if (room > 0) buffer_.append(socket_->read(room));
    socket_->readAll();
    if (buffer_.size() >= 4) {
        settle();
        return;
    }
    readTimer_.start(ReadTimeoutMs); // each read waits anew
}

void TTimeClient::settle() {
    if (!socket_) return;
    // Picks up bytes that arrived with the close or error and that take has not read.
    if (socket_->bytesAvailable() > 0 && buffer_.size() < 5) buffer_.append(socket_->read(5 - buffer_.size()));
    if (buffer_.size() < 4) {
        // Still connected and nothing wrong: the read timer decides.
        if (socket_->state() == QAbstractSocket::ConnectedState && socket_->error() == QAbstractSocket::UnknownSocketError)
            return;
        finish(std::nullopt);
        return;
    }
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(buffer_.constData());
    finish(DecodeTimeProtocol(std::span(bytes, static_cast<std::size_t>(buffer_.size())), EarliestUnix));
}

void TTimeClient::finish(std::optional<std::int64_t> result) {
    readTimer_.stop();
    guard_.stop();
    // `socket_` is null before abort, so signals raised by it find no query. deleteLater is needed
    // because this may run inside one of the socket's own signals. Emitting last lets a receiver
    // start the next Query at once.
    if (QTcpSocket* s = std::exchange(socket_, nullptr)) {
        s->disconnect(this);
        s->abort();
        s->deleteLater();
    }
    buffer_.clear();
    emit finished(result.has_value(), result.value_or(0));
}

} // namespace kalmora
