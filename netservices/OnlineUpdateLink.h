#pragma once
// The link to the separate update program "Neuzug" of the program folder. The program never
// downloads or runs what an update brings: it starts only that program, by absolute path with
// the argument "OnlineUpdate" and no shell, serves it its settings over two local sockets and
// takes its status. The contract (endpoints, frames, messages 256 and 257) is described in
// docs/online-update-link.md.
//
//   TIPCClass         the two endpoints (start and private) and the message handler
//   IUpdateProgram    starts the update program and reports a failed start or its end (QProcess
//                     in the program, a fake in tests)
//   TUpdateLinkHelper one run: the values to hand over, the start, the service until its end, the status

#include <QByteArray>
#include <QLocalServer>
#include <QObject>
#include <QProcess>
#include <QString>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/Clock.h"

class QLocalSocket;

namespace kalmora {

class IMessages;

inline constexpr const char* kOnlineUpdateStartName = "OT_OnlineUpdate_StartIPC";
inline constexpr const char* kOnlineUpdateStartVariable = "KALMORA_OU_START";
inline constexpr const char* kUpdateProgramName = "Neuzug";
inline constexpr const char* kDefaultUpdateServer = "https://update.kalmora.de/OU/";
inline constexpr std::uint32_t kOnlineUpdateMaxFrame = 64 * 1024;
inline constexpr std::int32_t kMsgSettings = 256;
inline constexpr std::int32_t kMsgStatus = 257;

// What the update program reported with message 257.
struct OnlineUpdateStatus {
    bool RestartNeeded = false;
    bool Updated = false;
    double Date = 0; // days since 30.12.1899; 0 = none
};

// The values of the settings reply (message 256), in the order they are sent.
struct OnlineUpdateSettings {
    std::string Language = "Deutsch";
    std::string ProgramFile;
    std::string DataFolder;    // ends with "/"
    std::string ProgramFolder; // ends with "/"
    std::string ProxyHost;
    std::string ProxyUser;
    std::string ProxyPassword;
    std::int32_t ProxyPort = 8080;
    std::string UpdateServer = kDefaultUpdateServer;
};

// The private endpoint's name: N, "Kalmora" and the local time as "mmyyyyddhhnnss", repeated
// until 32 characters are there, cut to 32.
std::string PrivateQueueName(std::int64_t n, const LocalDateTime& now);
// The settings reply (message 256): little-endian integers, strings as length and UTF-8 bytes.
QByteArray BuildSettingsReply(const OnlineUpdateSettings& s);
// The status of a message 257: nothing when shorter than 32 bytes or not 257; the date is kept
// only when finite and from 01.01.1996 to the end of `today` + 1 (days since 30.12.1899).
std::optional<OnlineUpdateStatus> ParseStatusMessage(const QByteArray& message, double today);
// A path with exactly one "/" at its end.
std::string WithTrailingSlash(std::string path);

// The channel end. Both endpoints are sockets in `folder` (0700); only the process whose id is
// set with ServePeer is served, any other peer is dropped without an answer.
class TIPCClass : public QObject {
    Q_OBJECT
public:
    explicit TIPCClass(QString folder, QObject* parent = nullptr);
    ~TIPCClass() override;

    // Creates the private endpoint (its name from `n` and `now`) and the start endpoint.
    bool Open(std::int64_t n, const LocalDateTime& now);
    // Closes the start endpoint (once it is needed no more).
    void CloseStartQueue();
    void ServePeer(qint64 pid) { peerPid_ = pid; }

    QString StartPath() const;
    QString PrivatePath() const;
    const std::string& PrivateName() const { return privateName_; }
    bool StartQueueOpen() const { return start_.isListening(); }
    int RefusedPeers() const { return refused_; }

    // The reply of message 256 (the settings event); called on every settings request.
    std::function<QByteArray()> SettingsRequested;
    // Message 257 (the status event).
    std::function<void(const OnlineUpdateStatus&)> StatusReceived;
    // Today's date (days since 30.12.1899), for the check of a reported date.
    std::function<double()> Today;

    // The handler: the answer to `message` (nothing: no answer) for an answer area of `capacity`.
    std::optional<QByteArray> HandleMessage(bool startQueue, const QByteArray& message, std::uint32_t capacity);

private:
    void accept(QLocalServer& server, bool startQueue);
    void readFrames(QLocalSocket* socket, bool startQueue);

    QString folder_;
    QLocalServer start_;
    QLocalServer private_;
    std::string privateName_;
    qint64 peerPid_ = 0;
    int refused_ = 0;
};

// Starts the update program and reports its failure to start or its end.
class IUpdateProgram : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // Starts it without waiting; its process id is known when this returns (0 when it could not
    // be started). `failedToStart` with the system's reason or `ended` follows from the event loop.
    virtual void Start(const QString& program, const QStringList& arguments, const QString& workingFolder,
                       const QProcessEnvironment& environment) = 0;
    virtual qint64 ProcessId() const = 0;

signals:
    void failedToStart(const QString& error);
    void ended();
};

class QtUpdateProgram final : public IUpdateProgram {
    Q_OBJECT
public:
    explicit QtUpdateProgram(QObject* parent = nullptr);
    void Start(const QString& program, const QStringList& arguments, const QString& workingFolder,
               const QProcessEnvironment& environment) override;
    qint64 ProcessId() const override { return process_.processId(); }
    // How long the start may take.
    static constexpr int kStartDeadlineMs = 30000;

private:
    QProcess process_;
};

class TUpdateLinkHelper {
public:
    // `programFolder`: where "Neuzug" is; `channelFolder`: where the endpoints go (0700).
    TUpdateLinkHelper(IMessages& messages, const IClock& clock, IUpdateProgram& program, std::string programFolder,
                      QString channelFolder);
    ~TUpdateLinkHelper();

    // Set by the caller; ProgramFolder and the program file are filled from the constructor.
    OnlineUpdateSettings Values;
    OnlineUpdateStatus Status;

    // Starts the update program and serves it until it ends, without waiting for it: `done`
    // runs once with true when it has ended (Status holds what it reported), with false after a
    // message when the channel or the start failed (the system's reason goes to the log
    // "kalmora.onlineupdate", the message says in German what failed). Only the channel's
    // failure is told before this returns. Nothing runs after the helper has gone.
    void RunOnlineUpdate(std::function<void(bool ran)> done);
    TIPCClass& Channel() { return channel_; }

private:
    QByteArray ProvideSettings();
    void TakeStatus(const OnlineUpdateStatus& status) { Status = status; }
    void finish(bool ran);

    IMessages& messages_;
    const IClock& clock_;
    IUpdateProgram& program_;
    std::string programFolder_;
    TIPCClass channel_;
    std::function<void(bool ran)> done_; // the run under way
};

// The update program "Neuzug" of `programFolder` (found without regard to case).
std::filesystem::path UpdateProgramFile(const std::string& programFolder);
// Why the update program cannot be run, in German ("Das Update-Programm ist nicht installiert:
// Die Datei „…“ ist nicht vorhanden."); empty when it can.
std::string UpdateProgramProblem(const std::string& programFolder);

// The channel folder of the program: "ou" in the runtime folder, 0700.
QString OnlineUpdateChannelFolder();

// ---- after the run ----------------------------------------------------------------------------

inline constexpr const char* kUpdateListName = "update.lst";
inline constexpr std::size_t kUpdateListMaxBytes = 1024 * 1024;
inline constexpr const char* kTariffUpdateNotice = "Das Tarifupdate wird erst nach einem Neustart von Kalmora wirksam!";

// Whether the list "update.lst" left by the update program names a tariff file: a line that
// contains, in upper case, "RATES.", "PROVIDER.INI" or "IPHONE.INI". The file is data from
// outside: only its first kUpdateListMaxBytes are read; a missing file names nothing.
bool UpdateListNamesTariffFiles(const std::filesystem::path& file);

// What the main window does with a finished run: the date of the last online update to store
// (the reported date when something was updated with a date, else `now`), whether a tariff
// update waits for the next start (the list of the data folder names a tariff file) and whether
// the restart warning is due.
struct OnlineUpdateOutcome {
    double LastUpdateDate = 0;
    bool TariffUpdatePending = false;
    bool RestartWarning = false;
};
OnlineUpdateOutcome EvaluateOnlineUpdate(const OnlineUpdateStatus& status, const std::filesystem::path& dataFolder,
                                         double now);
// "Sie müssen Kalmora 3.75 beenden und neu starten, ..."
std::string RestartWarningText();

} // namespace kalmora
