/*
 * Runs an external update program and talks to it over two local sockets. RunOnlineUpdate opens
 * both endpoints, starts the program with the start endpoint's path in its environment and then
 * admits its process id. The peer learns the private endpoint's name on the start endpoint, and
 * fetches the settings and reports its status on the private one. Requests pass from accept
 * through readFrames to HandleMessage, which calls back into the helper. finish shuts the peer out
 * and reports the end of the run, after which EvaluateOnlineUpdate turns the stored status into
 * what is to be remembered and shown.
 */
#include "netservices/OnlineUpdateLink.h"

#include <QCoreApplication>
#include <QFile>
#include <QLocalSocket>
#include <QLoggingCategory>
#include <QtEndian>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <unistd.h>

#include "platform/Paths.h"
#include "platform/qt/LocalRequestServer.h"
#include "platform/qt/ProcessDeadline.h"
#include "settings/Services.h"
#include "settings/THelpToolsClass.h"

namespace kalmora {

Q_LOGGING_CATEGORY(lcOnlineUpdate, "kalmora.onlineupdate")

namespace {

constexpr std::size_t kPrivateNameLength = 32;
constexpr double kFirstValidDate = 35065; // 01.01.1996

void appendU32(QByteArray& out, std::uint32_t v) {
    char b[4];
    qToLittleEndian(v, b);
    out.append(b, 4);
}

// The length counts bytes, not characters, and no terminator follows: "Kalmora" takes 11 bytes,
// four for the 7 and seven for the letters. An empty string is four zero bytes.
void appendString(QByteArray& out, const std::string& s) {
    appendU32(out, static_cast<std::uint32_t>(s.size()));
    out.append(s.data(), static_cast<qsizetype>(s.size()));
}

// The caller must have checked that four bytes are there.
std::uint32_t readU32(const char* p) { return qFromLittleEndian<std::uint32_t>(p); }

} // namespace

// For n = 1234 on 5 March 2024 at 07:08:09 the piece is "1234Kalmora03202405070809", 25
// characters. Two of them make 50, and the cut leaves the whole piece followed by "1234Kal".
std::string PrivateQueueName(std::int64_t n, const LocalDateTime& now) {
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%02d%04d%02d%02d%02d%02d", now.month, now.year, now.day, now.hour, now.minute,
                  now.second);
    const std::string piece = std::to_string(n) + "Kalmora" + stamp;
    std::string text;
    while (text.size() < kPrivateNameLength) text += piece;
    text.resize(kPrivateNameLength);
    return text;
}

// The fields carry no tags, so the reader can tell them apart only by their position: a field
// added, dropped or moved here shifts the meaning of all that follow. The reserved fields at the
// end are part of the layout too and come to 13 zero bytes.
QByteArray BuildSettingsReply(const OnlineUpdateSettings& s) {
    QByteArray out;
    appendU32(out, kMsgSettings);
    appendString(out, s.Language);
    appendString(out, s.ProgramFile);
    appendString(out, "Kalmora");
    appendString(out, s.DataFolder);
    appendString(out, s.ProgramFolder);
    appendString(out, s.ProxyHost);
    appendString(out, s.ProxyUser);
    appendString(out, s.ProxyPassword);
    appendU32(out, static_cast<std::uint32_t>(s.ProxyPort));
    appendString(out, "Kalmora");
    appendString(out, "Kalmora 3.75");
    appendString(out, s.UpdateServer);
    appendString(out, "Ignore.dat");
    appendString(out, {});   // reserved
    out.append('\0');        // reserved byte
    appendU32(out, 0);       // reserved
    appendString(out, {});   // reserved
    return out;
}

// The code is at offset 0, the two flags are the bytes at 4 and 5, and the date is the eight bytes
// from 24 to 31, hence the minimum of 32. An implausible date does not reject the message: Date
// stays 0 and the flags still count.
std::optional<OnlineUpdateStatus> ParseStatusMessage(const QByteArray& message, double today) {
    if (message.size() < 32) return std::nullopt;
    const char* p = message.constData();
    if (static_cast<std::int32_t>(readU32(p)) != kMsgStatus) return std::nullopt;
    OnlineUpdateStatus s;
    s.RestartNeeded = p[4] != 0;
    s.Updated = p[5] != 0;
    double date = 0;
    // The bytes are put into host order as an integer first and then copied into the double, which
    // keeps the bit pattern and needs no alignment of the buffer.
    const std::uint64_t bits = qFromLittleEndian<std::uint64_t>(p + 24);
    std::memcpy(&date, &bits, sizeof date);
    // With today = 45000 a date of 45001.9 is kept and 45002 is dropped. The finite test also
    // keeps a NaN or infinity from reaching the stored date.
    if (std::isfinite(date) && date >= kFirstValidDate && date < today + 2) s.Date = date;
    return s;
}

// "/a//" becomes "/a/", while "/" stays as it is. An empty path also comes out as "/".
std::string WithTrailingSlash(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    if (path != "/") path += '/';
    return path;
}

// ---- TIPCClass --------------------------------------------------------------------------------

TIPCClass::TIPCClass(QString folder, QObject* parent) : QObject(parent), folder_(std::move(folder)) {
    for (QLocalServer* s : {&start_, &private_}) {
        // Socket options take effect only when set before listen, so they belong here and not in
        // Open.
        s->setSocketOptions(QLocalServer::UserAccessOption);
        s->setMaxPendingConnections(4);
    }
    connect(&start_, &QLocalServer::newConnection, this, [this] { accept(start_, true); });
    connect(&private_, &QLocalServer::newConnection, this, [this] { accept(private_, false); });
}

TIPCClass::~TIPCClass() {
    start_.close();
    private_.close();
}

QString TIPCClass::StartPath() const { return folder_ + QLatin1Char('/') + QLatin1String(kOnlineUpdateStartName); }
QString TIPCClass::PrivatePath() const { return folder_ + QLatin1Char('/') + QString::fromStdString(privateName_); }

// The private endpoint comes first because the start endpoint hands out its name: once the start
// endpoint listens, there is a name to give. The name must also be set before PrivatePath is used,
// as the path is built from it.
bool TIPCClass::Open(std::int64_t n, const LocalDateTime& now) {
    if (!paths::ensurePrivateDir(folder_.toStdString())) return false;
    private_.close();
    privateName_ = PrivateQueueName(n, now);
    // A socket file left behind by a process that ended abruptly would make listen fail, so it is
    // removed first.
    QLocalServer::removeServer(PrivatePath());
    if (!private_.listen(PrivatePath())) {
        privateName_.clear();
        return false;
    }
    start_.close();
    QLocalServer::removeServer(StartPath());
    return start_.listen(StartPath());
}

void TIPCClass::CloseStartQueue() { start_.close(); }

// Both the process id and the user id of the peer must match before any byte is read. A peerPid_
// of 0, the state before and after a run, refuses everyone.
void TIPCClass::accept(QLocalServer& server, bool startQueue) {
    while (QLocalSocket* socket = server.nextPendingConnection()) {
        const auto pid = SocketPeerPid(socket->socketDescriptor());
        const auto uid = SocketPeerUid(socket->socketDescriptor());
        if (peerPid_ <= 0 || !pid || *pid != peerPid_ || !uid || *uid != ::getuid()) {
            ++refused_;
            socket->abort();
            socket->deleteLater();
            continue;
        }
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket, startQueue] { readFrames(socket, startQueue); });
        // Data may have arrived before readyRead was connected. No further signal need come for
        // it, so it is read at once.
        if (socket->bytesAvailable() > 0) readFrames(socket, startQueue);
    }
}

// A request is two integers, the message length and the size of the caller's answer area, followed
// by the message. The reply is one integer, its length, followed by the answer. The loop handles
// several requests that arrived together.
void TIPCClass::readFrames(QLocalSocket* socket, bool startQueue) {
    while (socket->bytesAvailable() >= 8) {
        // The head is only peeked at, so an incomplete frame stays in the socket and is looked at
        // again when more arrives. A message of 4 bytes needs 12 in all before anything is
        // consumed.
        const QByteArray head = socket->peek(8);
        const std::uint32_t length = readU32(head.constData());
        const std::uint32_t capacity = readU32(head.constData() + 4);
        if (length > kOnlineUpdateMaxFrame) {
            socket->abort(); // not a peer of ours: nothing more is read from it
            return;
        }
        if (socket->bytesAvailable() < 8 + static_cast<qint64>(length)) return;
        socket->read(8);
        const QByteArray message = socket->read(length);
        const std::optional<QByteArray> answer = HandleMessage(startQueue, message, capacity);
        QByteArray frame;
        // A request without an answer still gets a frame, with length 0, so the peer is not left
        // waiting. An empty answer looks the same to it.
        appendU32(frame, answer ? static_cast<std::uint32_t>(answer->size()) : 0);
        if (answer) frame.append(*answer);
        socket->write(frame);
        socket->flush();
        // Writing may have revealed that the peer is gone; what it still had queued is then left
        // unread.
        if (socket->state() != QLocalSocket::ConnectedState) return;
    }
}

std::optional<QByteArray> TIPCClass::HandleMessage(bool startQueue, const QByteArray& message, std::uint32_t capacity) {
    // On the start endpoint the content of the message does not matter: whatever it says, the
    // answer is the private name with a closing zero byte, 33 bytes in all. A smaller capacity
    // cuts it, and the zero byte is the first to go.
    if (startQueue) {
        QByteArray name = QByteArray::fromStdString(privateName_);
        name.append('\0');
        return name.left(static_cast<qsizetype>(std::min<std::uint32_t>(capacity, name.size())));
    }
    if (message.size() < 4) return std::nullopt;
    const auto code = static_cast<std::int32_t>(readU32(message.constData()));
    if (code == kMsgSettings) {
        const QByteArray reply = SettingsRequested ? SettingsRequested() : QByteArray();
        if (static_cast<std::uint64_t>(reply.size()) <= capacity) return reply;
        // A reply that does not fit is replaced by its size, so the peer can learn how much room
        // it needs: for a reply of 300 bytes, a capacity of 100 gets the four-byte number 300 and
        // a capacity of 2 gets nothing.
        if (capacity < 4) return std::nullopt;
        QByteArray length;
        appendU32(length, static_cast<std::uint32_t>(reply.size()));
        return length;
    }
    if (code == kMsgStatus) {
        // Without a Today callback the 0 leaves no date that could pass the range check, so the
        // status arrives with its flags but no date.
        if (auto status = ParseStatusMessage(message, Today ? Today() : 0); status && StatusReceived)
            StatusReceived(*status);
    }
    return std::nullopt;
}

// ---- the update program ----------------------------------------------------------------------

QtUpdateProgram::QtUpdateProgram(QObject* parent) : IUpdateProgram(parent) {
    process_.setProcessChannelMode(QProcess::ForwardedChannels);
    process_.setStandardInputFile(QProcess::nullDevice());
    connect(&process_, &QProcess::finished, this, &IUpdateProgram::ended);
}

void QtUpdateProgram::Start(const QString& program, const QStringList& arguments, const QString& workingFolder,
                            const QProcessEnvironment& environment) {
    process_.setProgram(program);
    process_.setArguments(arguments);
    process_.setWorkingDirectory(workingFolder);
    process_.setProcessEnvironment(environment);
    // A start not reported within the deadline is given up and the process ended.
    StartWithDeadline(process_, ProcessStep::Started, kStartDeadlineMs, this, [this](ProcessOutcome outcome) {
        if (outcome == ProcessOutcome::Reached) return;
        if (outcome == ProcessOutcome::Overdue) process_.kill();
        emit failedToStart(outcome == ProcessOutcome::Overdue ? QStringLiteral("Start nicht rechtzeitig gemeldet")
                                                              : process_.errorString());
    });
}

// ---- TUpdateLinkHelper ------------------------------------------------------------------------

TUpdateLinkHelper::TUpdateLinkHelper(IMessages& messages, const IClock& clock, IUpdateProgram& program,
                                     std::string programFolder, QString channelFolder)
    : messages_(messages), clock_(clock), program_(program), programFolder_(std::move(programFolder)),
      channel_(std::move(channelFolder)) {
    Values.ProgramFolder = WithTrailingSlash(programFolder_);
    Values.ProgramFile = QCoreApplication::applicationFilePath().toStdString();
    // These callbacks capture the helper itself, which works because the channel is its member and
    // goes with it.
    channel_.SettingsRequested = [this] { return ProvideSettings(); };
    channel_.StatusReceived = [this](const OnlineUpdateStatus& s) { TakeStatus(s); };
    channel_.Today = [this] {
        const LocalDateTime now = clock_.now();
        double today = 0;
        THelpToolsClass::TryEncodeDate(now.year, now.month, now.day, today);
        return today;
    };
    // The channel serves as the context object: when it is destroyed with the helper, the
    // connection ends, even though the program object belongs to someone else and may live on.
    QObject::connect(&program_, &IUpdateProgram::failedToStart, &channel_, [this](const QString& error) {
        const std::filesystem::path file = UpdateProgramFile(programFolder_);
        qCWarning(lcOnlineUpdate).noquote() << QString::fromStdString(file.string()) << error;
        const std::string why = paths::whyUnusable(file, true);
        messages_.ProgMsgBox("Das Update-Programm konnte nicht gestartet werden." + (why.empty() ? "" : " " + why), "",
                             mkFehler, mbOK);
        finish(false);
    });
    QObject::connect(&program_, &IUpdateProgram::ended, &channel_, [this] { finish(true); });
}

TUpdateLinkHelper::~TUpdateLinkHelper() = default;

// This request arrives on the private endpoint, so the peer already has the private name and the
// start endpoint can close. The work is done on a copy, which leaves the caller's Values
// untouched.
QByteArray TUpdateLinkHelper::ProvideSettings() {
    channel_.CloseStartQueue();
    OnlineUpdateSettings values = Values;
    values.DataFolder = WithTrailingSlash(values.DataFolder);
    values.ProgramFolder = WithTrailingSlash(values.ProgramFolder);
    if (values.UpdateServer.empty()) values.UpdateServer = kDefaultUpdateServer;
    return BuildSettingsReply(values);
}

void TUpdateLinkHelper::RunOnlineUpdate(std::function<void(bool ran)> done) {
    // Cleared first, so that a run that reports nothing does not show the status of the one
    // before.
    Status = {};
    if (!channel_.Open(::getpid(), clock_.now())) {
        messages_.ProgMsgBox("Kann Prozesskommunikation nicht erstellen, die Ausführung ist daher nicht möglich.", "",
                             mkFehler, mbOK);
        return done(false);
    }
    done_ = std::move(done);
    const std::filesystem::path folder = std::filesystem::absolute(programFolder_);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The variable goes into a copy of the environment for the child; this process's own
    // environment stays unchanged.
    environment.insert(QLatin1String(kOnlineUpdateStartVariable), channel_.StartPath());
    program_.Start(QString::fromStdString(UpdateProgramFile(folder.string()).string()), {QStringLiteral("OnlineUpdate")},
                   QString::fromStdString(folder.string()), environment);
    // Its process is known from the start on: it may connect before its start is reported.
    channel_.ServePeer(program_.ProcessId());
}

void TUpdateLinkHelper::finish(bool ran) {
    // The callback is moved out before it is called, so it runs at most once per run and may
    // itself begin another run without its new callback being overwritten.
    channel_.ServePeer(0);
    // A program killed at its start deadline ends after its failure was told.
    if (auto done = std::exchange(done_, nullptr)) done(ran);
}

std::filesystem::path UpdateProgramFile(const std::string& programFolder) {
    return paths::resolveNoCase(std::filesystem::absolute(programFolder), kUpdateProgramName);
}

std::string UpdateProgramProblem(const std::string& programFolder) {
    const std::string why = paths::whyUnusable(UpdateProgramFile(programFolder), true);
    return why.empty() ? why : "Das Update-Programm ist nicht installiert: " + why;
}

QString OnlineUpdateChannelFolder() {
    return QString::fromStdString((paths::runtimeDir() / "ou").string());
}

bool UpdateListNamesTariffFiles(const std::filesystem::path& file) {
    QFile list(QString::fromStdString(file.string()));
    if (!list.open(QIODevice::ReadOnly)) return false;
    // Upper-casing makes the search independent of case, and matching anywhere in the line lets a
    // folder before the name or a carriage return after it do no harm: "data/rates.csv" matches
    // "RATES.".
    const QByteArray text = list.read(static_cast<qint64>(kUpdateListMaxBytes)).toUpper();
    for (const QByteArray& line : text.split('\n')) {
        if (line.contains("RATES.") || line.contains("PROVIDER.INI") || line.contains("IPHONE.INI")) return true;
    }
    return false;
}

// The list is consulted only when the status has both Updated and a date. An update with Date 0 is
// recorded under `now` with no tariff notice, yet it can still raise the restart warning, which
// depends on the two flags alone.
OnlineUpdateOutcome EvaluateOnlineUpdate(const OnlineUpdateStatus& status, const std::filesystem::path& dataFolder,
                                         double now) {
    OnlineUpdateOutcome out;
    if (status.Updated && status.Date != 0) {
        out.LastUpdateDate = status.Date;
        out.TariffUpdatePending = UpdateListNamesTariffFiles(paths::resolveNoCase(dataFolder, kUpdateListName));
    } else {
        out.LastUpdateDate = now;
    }
    out.RestartWarning = status.Updated && status.RestartNeeded;
    return out;
}

std::string RestartWarningText() {
    return "Sie müssen Kalmora 3.75 beenden und neu starten, damit die Änderungen wirksam werden.";
}

} // namespace kalmora
