#pragma once
// The per-user request socket of a running instance: "$XDG_RUNTIME_DIR/kalmora/ipc". Another
// instance of the same user sends one line and gets "OK" back; peers of another user are
// refused (their uid is read with SO_PEERCRED). It knows the restore request itself; every other
// line goes to the request handler, whose answer (if any) goes back on the same connection.

#include <QLocalServer>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>
#include <sys/types.h>

class QLocalSocket;

namespace kalmora {

inline constexpr const char* kRestoreRequest = "RESTORE";
inline constexpr int kMaxRequestBytes = 256;

class LocalRequestServer : public QObject {
    Q_OBJECT
public:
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
    // removed first: only the holder of the instance lock calls this. False when it failed.
    bool listen(const QString& socketPath);
    QString errorString() const;
    int refusedPeers() const { return refused_; }

signals:
    void restoreRequested();

private:
    void accept();
    void readRequest(QLocalSocket* socket);

    QLocalServer server_;
    uid_t ownUid_;
    PeerUid peerUid_;
    RequestHandler handler_;
    int refused_ = 0;
};

// The peer uid of a connected Unix socket (SO_PEERCRED).
std::optional<uid_t> SocketPeerUid(qintptr descriptor);

// Sends the restore request to the instance listening at `socketPath`. Waits up to
// `ackTimeoutMs` for its "OK" (0: does not wait). False when nobody listens.
bool SendRestoreRequest(const QString& socketPath, int ackTimeoutMs);

} // namespace kalmora
