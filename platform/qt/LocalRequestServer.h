#pragma once
// The per-user request socket of a running instance: "$XDG_RUNTIME_DIR/kalmora/ipc". Another
// instance of the same user sends one line and gets "OK" back; peers of another user are
// refused (their uid is read with SO_PEERCRED). It knows the restore request itself; every other
// line goes to the request handler, whose answer (if any) goes back on the same connection.
//
// A request is carried out from the event loop, never inside a signal of its connection: the
// line is read and the connection taken out of the waiting ones first, then the handler runs
// from a queued call of its own; it may open a modal window, and the peer may close meanwhile
// (its answer then goes nowhere).
//
// Peers that do not behave cannot end it: it keeps a handful of connections, shared fairly
// between the peer processes (a new one pushes out the oldest that has not sent its line of the
// process that holds the most, so one process's idle connections never push out another's
// request), closes a connection that sends no whole line within two seconds, refuses ("ERR") a
// line longer than a request may be, and when the process runs out of descriptors it waits and
// accepts again, still listening at its path. A listening socket that fails otherwise is made
// anew at the same path.

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <deque>
#include <functional>
#include <optional>
#include <sys/socket.h>
#include <sys/types.h>

class QLocalSocket;
class QSocketNotifier;

namespace kalmora {

inline constexpr const char* kRestoreRequest = "RESTORE";
// The longest request line, without its line end.
inline constexpr int kMaxRequestBytes = 256;

class LocalRequestServer : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxConnections = 8;
    // The connections the kernel queues for the server before it takes them: as many as the
    // system allows (it caps the figure at net.core.somaxconn), so that a burst of another
    // program's connects never refuses a client that connects without waiting.
    static constexpr int kQueueLength = SOMAXCONN;
    static constexpr int kRequestDeadlineMs = 2000;
    // The pause after the descriptors ran out, and before a failed socket is made anew.
    static constexpr int kAcceptPauseMs = 100;
    static constexpr int kListenAgainMs = 1000;

    // Reads the uid of the peer of a connected socket descriptor; nothing when it cannot.
    using PeerUid = std::function<std::optional<uid_t>(qintptr descriptor)>;

    explicit LocalRequestServer(QObject* parent = nullptr);
    ~LocalRequestServer() override;

    // Answers one request line (without its line end); nothing: no answer. The connection is
    // closed after the answer. Without a handler, other lines are answered "ERR".
    using RequestHandler = std::function<std::optional<QByteArray>(const QByteArray& line)>;
    void setRequestHandler(RequestHandler handler) { handler_ = std::move(handler); }

    // Test seams: the uid counted as ours and the peer lookup (default: getuid and SO_PEERCRED).
    void setOwnUid(uid_t uid) { ownUid_ = uid; }
    void setPeerUid(PeerUid lookup) { peerUid_ = std::move(lookup); }

    // Listens at `socketPath` (absolute). A socket file left behind by a crashed instance is
    // removed first: only the holder of the instance lock calls this. False when it failed; it
    // is tried again until it succeeds.
    bool listen(const QString& socketPath);
    bool isListening() const { return listener_ >= 0; }
    QString errorString() const { return error_; }
    int refusedPeers() const { return refused_; }
    // New connections closed at once because their process held its share of the connections
    // and none of them was waiting for its line.
    int crowdedOut() const { return crowded_; }

signals:
    void restoreRequested();

private:
    enum class State { Idle, LineArrived, Answering };
    struct Connection {
        QLocalSocket* socket;
        State state;
        pid_t peer; // the peer's process (SO_PEERCRED), 0 when unknown
    };

    bool openListener();
    void closeListener();
    // Accepting goes on unless every kept connection has its line or a pause is under way.
    void updateNotifier();
    void acceptPending();
    // A connection just accepted: kept, or closed (another user's, or no room for its process).
    void take(int descriptor);
    void adopt(int descriptor, pid_t peer);
    bool hasIdle() const;
    // Makes room for a connection of process `newcomer` (nothing: the room is for no one in
    // particular) by closing the oldest connection that has not sent its line, of the process
    // that holds the most. A process is pushed out for another's newcomer only while it holds
    // more than the newcomer's would with it. False when nothing could go.
    bool makeRoom(std::optional<pid_t> newcomer);
    void drop(QLocalSocket* socket);
    // Reads the line of a connection and settles it (no more reading, no deadline, not pushed
    // out); its answer follows from the event loop.
    void readRequest(QLocalSocket* socket);
    void answer(QPointer<QLocalSocket> socket, const QByteArray& line);
    void forget(const QObject* socket);
    Connection* find(const QObject* socket);

    QString path_;
    int listener_ = -1;
    QSocketNotifier* notifier_ = nullptr;
    QTimer relisten_;              // makes a failed listening socket anew
    QTimer resume_;                // the pause after the descriptors ran out
    std::deque<Connection> live_;  // oldest first
    bool full_ = false;            // accepting waits for a connection to end
    uid_t ownUid_;
    PeerUid peerUid_;
    RequestHandler handler_;
    QString error_;
    int refused_ = 0;
    int crowded_ = 0;
};

// The peer uid of a connected Unix socket (SO_PEERCRED).
std::optional<uid_t> SocketPeerUid(qintptr descriptor);
// The peer's process id of a connected Unix socket (SO_PEERCRED).
std::optional<pid_t> SocketPeerPid(qintptr descriptor);

// Sends the restore request to the instance listening at `socketPath`. Waits up to
// `ackTimeoutMs` for its "OK" (0: does not wait). False when nobody listens.
bool SendRestoreRequest(const QString& socketPath, int ackTimeoutMs);

} // namespace kalmora
