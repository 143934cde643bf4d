/*
 * Takes the reports of the CAPI proxy libraries from a local socket and turns them into call
 * callbacks. The constructor starts listening; accept() admits peers of the own uid, cuts their
 * bytes into lines and hands them to HandleLine(), which leads on to Message816() or Message817().
 * Call messages have an effect only while the monitor is active, and it becomes active only after
 * the installed libraries passed their checksum test. The two message paths share the called
 * number: Message817() fetches it from a file, and Message816() clears it when a call comes in or
 * ends.
 */
#include "monitoring/TRufwarte.h"

#include <QLocalSocket>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <charconv>
#include <memory>
#include <vector>

#include "platform/Paths.h"
#include "platform/RegistryHive.h"
#include "platform/qt/LocalRequestServer.h"
#include "settings/Services.h"

namespace kalmora {

namespace {

constexpr std::size_t kTrailerSize = 10;
constexpr std::size_t kCrcRange = 2001;
constexpr std::size_t kMaxLibraryName = 1023;

// Closes a descriptor on every way out.
struct Fd {
    int fd;
    explicit Fd(int f) : fd(f) {}
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
};

// pread may deliver less than asked, so the rest is asked for at the moved offset: 1500 of 2001
// bytes leave 501 to read at 1500. An error or the end of the file before n bytes makes it fail.
bool ReadAt(int fd, std::uint8_t* to, std::size_t n, off_t at) {
    while (n > 0) {
        const ssize_t got = ::pread(fd, to, n, at);
        if (got <= 0) return false;
        to += got;
        at += got;
        n -= static_cast<std::size_t>(got);
    }
    return true;
}

// any separates the two meanings of false: with any false the list is missing or empty, with any
// true a listed library failed.
bool CheckList(RegistryHive& hive, const char* list, bool& any) {
    const auto names = hive.valueNames(RegRoot::LocalMachine, list);
    any = names && !names->empty();
    if (!any) return false;
    bool ok = true;
    for (const std::string& name : *names)
        if (name.size() > kMaxLibraryName || !CheckProxyLibrary(name)) ok = false;
    return ok;
}

void SayUnfit(const ProxyCheckServices& s, const char* product) {
    if (s.closeStartWindow) s.closeStartWindow();
    if (s.messages == nullptr) return;
    s.messages->ProgMsgBox(std::string("Die CAPI-Überwachung ist unvollständig! Wahrscheinlich haben Sie die "
                                       "Original-CAPI-Bibliotheken installiert.\nEntfernen Sie \"") +
                               product +
                               "\" mit der Paketverwaltung Ihres Systems und installieren Sie es danach erneut!",
                           "Mindestens eine CAPI-Bibliothek ist zur Überwachung ungeeignet!", mkFehler, mbOK);
}

// A decimal field of 1 to 3 digits, 0..255.
std::optional<std::uint8_t> Byte(std::string_view field) {
    // from_chars must use up the whole field: "128" gives 128, while "12a", "-1" and "256" give
    // nothing.
    if (field.empty() || field.size() > 3) return std::nullopt;
    unsigned v = 0;
    const auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), v);
    if (ec != std::errc() || end != field.data() + field.size() || v > 255) return std::nullopt;
    return static_cast<std::uint8_t>(v);
}

} // namespace

std::uint16_t ProxyLibraryCrc(std::span<const std::uint8_t> bytes) {
    std::uint16_t crc = 0;
    for (std::uint8_t b : bytes) {
        crc ^= b;
        // Bits go through lowest first, 0xA001 being 0x8005 mirrored. The single byte 0x01 ends as
        // 0xC0C1.
        for (int k = 0; k < 8; ++k) crc = (crc & 1) ? static_cast<std::uint16_t>((crc >> 1) ^ 0xA001) : crc >> 1;
    }
    return crc;
}

bool CheckProxyLibrary(const std::filesystem::path& file) {
    // O_NONBLOCK keeps the open from waiting for a writer when the path is a FIFO; the S_ISREG
    // test then turns it away.
    Fd f(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    struct stat st {};
    if (f.fd < 0 || ::fstat(f.fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
    const auto size = static_cast<std::size_t>(st.st_size);
    if (size <= kTrailerSize) return false;
    std::array<std::uint8_t, kTrailerSize> trailer{};
    std::vector<std::uint8_t> head(std::min(size, kCrcRange));
    // With 5000 bytes the trailer is read from 4990 to 4999 and the checksum taken over 0 to 2000.
    if (!ReadAt(f.fd, trailer.data(), kTrailerSize, static_cast<off_t>(size - kTrailerSize)) ||
        !ReadAt(f.fd, head.data(), head.size(), 0))
        return false;
    std::uint64_t value = 0;
    const char* text = reinterpret_cast<const char*>(trailer.data());
    const auto [end, ec] = std::from_chars(text, text + kTrailerSize, value, 16);
    // All ten characters must be hexadecimal digits, without 0x: "000000C0C1" passes as 0xC0C1, a
    // blank or a sign fails.
    if (ec != std::errc() || end != text + kTrailerSize) return false;
    return value == ProxyLibraryCrc(head);
}

bool CheckProxyLibraries(const ProxyCheckServices& s) {
    if (s.hive == nullptr) return false;
    bool any20 = false, any11 = false;
    bool result = CheckList(*s.hive, kProxyListCAPI20, any20);
    if (any20 && !result) SayUnfit(s, "Kalmora CAPI 2.0 Überwachung");
    const bool result11 = CheckList(*s.hive, kProxyListCAPI11, any11);
    if (any11) {
        if (!result11) SayUnfit(s, "Kalmora CAPI 1.1 Überwachung");
        result = result11;
    }
    return (any20 || any11) && result;
}

// ---- the monitor ------------------------------------------------------------------------------

TRufwarte::TRufwarte(Options options) : o_(std::move(options)), ownUid_(o_.ownUid.value_or(::getuid())) {
    if (!o_.peerUid) o_.peerUid = &SocketPeerUid;
    if (o_.numberFile.empty()) {
        try {
            o_.numberFile = paths::stateDir() / kProxyNumberFile;
        } catch (...) {
            // A state folder of another owner: no number file is read.
        }
    }
    // A number left by an earlier run would otherwise be taken for the next call's.
    if (!o_.numberFile.empty()) ::unlink(o_.numberFile.c_str());
    if (o_.socketPath.empty()) o_.socketPath = paths::runtimeDir() / kProxySocketName;

    server_.setSocketOptions(QLocalServer::UserAccessOption);
    server_.setMaxPendingConnections(8);
    QObject::connect(&server_, &QLocalServer::newConnection, [this] { accept(); });
    const QString path = QString::fromStdString(o_.socketPath.string());
    QLocalServer::removeServer(path); // left by a crashed instance; the instance lock is ours
    // A failed listen does not throw; it shows in Listening() and ListenError().
    server_.listen(path);
}

TRufwarte::~TRufwarte() {
    server_.close();
    if (!o_.numberFile.empty()) ::unlink(o_.numberFile.c_str());
}

std::string TRufwarte::ListenError() const { return server_.errorString().toStdString(); }

bool TRufwarte::Available() {
    // Only a pass is kept. After a failure each call checks again, and may show the message again,
    // so libraries installed meanwhile are noticed.
    if (!librariesOK_) librariesOK_ = CheckProxyLibraries(o_.check);
    return librariesOK_;
}

void TRufwarte::SetActive(bool on) {
    if (on == active_) return;
    active_ = on ? Available() : false;
}

void TRufwarte::accept() {
    while (QLocalSocket* socket = server_.nextPendingConnection()) {
        const auto uid = o_.peerUid(socket->socketDescriptor());
        if (!uid || *uid != ownUid_) {
            ++refused_;
            socket->abort();
            socket->deleteLater();
            continue;
        }
        // Per peer: the bytes of an unfinished line, and whether an over-long line is being skipped.
        struct Pending {
            QByteArray bytes;
            bool skipping = false;
        };
        // Held by the read lambda, so the buffer lives as long as the socket's connection and
        // carries a line split over several reads.
        auto pending = std::make_shared<Pending>();
        auto read = [this, socket, pending] {
            while (socket->bytesAvailable() > 0) {
                pending->bytes += socket->read(4096);
                qsizetype lf;
                while ((lf = pending->bytes.indexOf('\n')) >= 0) {
                    const QByteArray line = pending->bytes.left(lf);
                    pending->bytes.remove(0, lf + 1);
                    ++lines_;
                    // The line feed that ends an over-long line also ends the skipping. A line of
                    // 5000 bytes: the first 4096 are thrown away below, the other 904 are dropped
                    // here, and the whole counts as one line.
                    if (pending->skipping)
                        pending->skipping = false;
                    else if (static_cast<std::size_t>(line.size()) <= kProxyMaxLine)
                        HandleLine(std::string_view(line.constData(), static_cast<std::size_t>(line.size())));
                }
                if (static_cast<std::size_t>(pending->bytes.size()) > kProxyMaxLine) {
                    pending->bytes.clear();
                    pending->skipping = true;
                }
            }
        };
        QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        QObject::connect(socket, &QLocalSocket::readyRead, socket, read);
        // Bytes that came before readyRead was connected raise no new signal, so they are read
        // here.
        if (socket->bytesAvailable() > 0) read();
    }
}

void TRufwarte::HandleLine(std::string_view line) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    std::vector<std::string_view> fields;
    std::size_t pos = 0;
    // Four fields are enough to tell that a line has too many. Two blanks in a row give an empty
    // field, which Byte() refuses; "816 2 128" becomes Message816(2, 0x80), which reports dialing.
    while (pos <= line.size() && fields.size() < 4) {
        const std::size_t blank = line.find(' ', pos);
        fields.push_back(line.substr(pos, blank == std::string_view::npos ? std::string_view::npos : blank - pos));
        if (blank == std::string_view::npos) break;
        pos = blank + 1;
    }
    if (fields.size() == 1 && fields[0] == "817") {
        Message817();
    } else if (fields.size() == 3 && fields[0] == "816") {
        const auto command = Byte(fields[1]), subcommand = Byte(fields[2]);
        if (command && subcommand) Message816(*command, *subcommand);
    }
}

void TRufwarte::Message816(std::uint8_t command, std::uint8_t subcommand) {
    if (!active_) return;
    if (OnRawMessage) OnRawMessage(command, subcommand);
    switch (command) {
    case 2:
        if (subcommand == 0x80 || subcommand == 0x81) {
            inCall_ = true;
            if (OnDialing) OnDialing();
        } else if (subcommand == 0x82) {
            // With inCall_ off, a later command 3 does not raise OnConnect, so a connect is
            // reported for dialed calls alone.
            inCall_ = false;
            calledNumber_.clear();
            if (OnIncomingCall) OnIncomingCall();
        }
        break;
    case 3:
        if ((subcommand == 0x82 || subcommand == 0x83) && inCall_ && OnConnect) OnConnect();
        break;
    case 4:
        // Cleared before the callbacks and for every subcommand: in OnHangingUp and OnDisconnect
        // the number is already empty.
        calledNumber_.clear();
        inCall_ = false;
        if (subcommand == 0x80) {
            if (OnHangingUp) OnHangingUp();
        } else if (subcommand >= 0x81 && subcommand <= 0x83) {
            if (OnDisconnect) OnDisconnect();
        }
        break;
    default:
        break;
    }
}

void TRufwarte::Message817() {
    if (o_.numberFile.empty()) return;
    std::string line;
    {
        Fd f(::open(o_.numberFile.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
        struct stat st {};
        if (f.fd >= 0 && ::fstat(f.fd, &st) == 0 && S_ISREG(st.st_mode)) {
            char buf[kProxyMaxLine];
            const ssize_t got = ::read(f.fd, buf, sizeof buf);
            if (got > 0) line.assign(buf, static_cast<std::size_t>(got));
        }
    }
    ::unlink(o_.numberFile.c_str());
    const std::size_t end = line.find_first_of("\r\n");
    if (end != std::string::npos) line.resize(end);
    // Nothing read leaves the number of the last message in place.
    if (line.empty()) return;
    // The cast matters where char is signed: there the byte 0x80 would compare as -128.
    if (static_cast<unsigned char>(line[0]) == 0x80 || static_cast<unsigned char>(line[0]) == 0xA0) line.erase(0, 1);
    calledNumber_ = line;
    if (OnNumber) OnNumber(line);
}

} // namespace kalmora
