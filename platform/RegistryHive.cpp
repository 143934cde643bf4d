#include "platform/RegistryHive.h"

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <utility>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/NameCase.h"
#include "platform/Paths.h"

namespace kalmora {

namespace fs = std::filesystem;

namespace {

constexpr const char* kFormat = "kalmora-registry";
constexpr int kBusyTimeoutMs = 15000;
int busyTimeoutMs = kBusyTimeoutMs;

std::vector<std::string> splitPath(std::string_view path) {
    std::vector<std::string> parts;
    std::size_t pos = 0;
    while (pos <= path.size()) {
        std::size_t bs = path.find('\\', pos);
        if (bs == std::string_view::npos) bs = path.size();
        if (bs > pos) parts.emplace_back(path.substr(pos, bs - pos));
        pos = bs + 1;
    }
    return parts;
}

// The format mark of a hive file; empty when there is none.
std::string storedFormat(sqlite3* db) {
    sqlite3_stmt* s = nullptr;
    std::string format;
    if (sqlite3_prepare_v2(db, "SELECT value FROM meta WHERE name='format'", -1, &s, nullptr) == SQLITE_OK &&
        sqlite3_step(s) == SQLITE_ROW && sqlite3_column_text(s, 0))
        format = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
    sqlite3_finalize(s);
    return format;
}

std::string foldedPath(const std::vector<std::string>& parts, std::size_t count) {
    std::string out;
    for (std::size_t i = 0; i < count; ++i) {
        if (i) out += '\\';
        out += names::fold(parts[i]);
    }
    return out;
}

std::vector<std::string> foldedParts(const std::vector<std::string>& parts) {
    std::vector<std::string> out;
    out.reserve(parts.size());
    for (const auto& p : parts) out.push_back(names::fold(p));
    return out;
}

// Whether the key `inner` is the key `outer` or lies below it (both folded).
bool within(const std::vector<std::string>& inner, const std::vector<std::string>& outer) {
    return inner.size() >= outer.size() && std::equal(outer.begin(), outer.end(), inner.begin());
}

void addName(std::vector<std::string>& names, const std::string& name) {
    const std::string folded = names::fold(name);
    for (const auto& n : names)
        if (names::fold(n) == folded) return;
    names.push_back(name);
}

void removeName(std::vector<std::string>& names, const std::string& folded) {
    std::erase_if(names, [&](const std::string& n) { return names::fold(n) == folded; });
}

// The timeout's wait of a busy handler: true while the wait goes on.
using Clock = std::chrono::steady_clock;
constexpr std::chrono::milliseconds kBusyStep{10};
// Pages in the write-ahead log after which it is checkpointed into the file (SQLite's default).
constexpr int kCheckpointPages = 1000;

// Why a statement failed, in the user's words: the file system's cause where SQLite had one.
std::string causeOf(int code, int systemErrno) {
    switch (code & 0xff) {
    case SQLITE_FULL: return paths::writeFailureReason(ENOSPC);
    case SQLITE_IOERR:
    case SQLITE_CANTOPEN:
        return systemErrno != 0 ? paths::writeFailureReason(systemErrno)
                                : std::string("der Datenträger hat das Schreiben der Einstellungsdatei abgelehnt");
    case SQLITE_READONLY: return "die Einstellungsdatei ist schreibgeschützt";
    case SQLITE_PERM:
    case SQLITE_AUTH: return paths::writeFailureReason(EACCES);
    case SQLITE_BUSY:
    case SQLITE_LOCKED: return "eine andere Kalmora-Instanz hielt die Einstellungsdatei gesperrt";
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB: return "die Einstellungsdatei ist beschädigt";
    case SQLITE_NOMEM: return "der Arbeitsspeicher reicht nicht aus";
    case SQLITE_CONSTRAINT: return "die Einstellungsdatei hat den Wert abgewiesen";
    default: return std::string("Fehler der Einstellungsdatei (") + sqlite3_errstr(code) + ")";
    }
}

} // namespace

// One change of the hive, as the window's thread makes it or hands it to the writer.
struct RegistryHive::Op {
    enum Kind { Write, DeleteValue, CreateKey, DeleteKey } kind;
    RegRoot root;
    std::vector<std::string> parts;  // the key as spelt
    std::vector<std::string> folded; // the key as compared
    std::string name;                // the value (Write, DeleteValue)
    std::string fold;
    RegType type = RegType::Text;
    std::string data;

    Op(Kind k, RegRoot r, std::vector<std::string> p, std::string_view n = {})
        : kind(k), root(r), parts(std::move(p)), folded(foldedParts(parts)), name(n), fold(names::fold(n)) {}
};

// A connection to the hive file with its prepared statements; one thread uses it.
class RegistryHive::Conn {
public:
    Conn(std::string& error, std::string& cause) : error_(error), cause_(cause) {}
    ~Conn() { close(); }
    Conn(const Conn&) = delete;
    Conn& operator=(const Conn&) = delete;

    sqlite3* db = nullptr;

    void close() {
        for (auto& [sql, s] : stmts_) sqlite3_finalize(s);
        stmts_.clear();
        if (db) sqlite3_close(db);
        db = nullptr;
    }
    bool fail(const char* what) {
        error_ = std::string(what) + ": " + (db ? sqlite3_errmsg(db) : "keine Datenbank");
        cause_ = db ? causeOf(sqlite3_extended_errcode(db), sqlite3_system_errno(db))
                    : std::string("die Einstellungsdatei ist nicht geöffnet");
        return false;
    }
    bool exec(const char* sql) {
        if (!db) return false;
        char* msg = nullptr;
        const int rc = sqlite3_exec(db, sql, nullptr, nullptr, &msg);
        // The rollback after a failure keeps that failure's message and cause (it fails itself
        // where the failure has ended the transaction already).
        if (rc != SQLITE_OK && std::strcmp(sql, "ROLLBACK") != 0) {
            error_ = std::string(sql) + ": " + (msg ? msg : sqlite3_errstr(rc));
            cause_ = causeOf(sqlite3_extended_errcode(db), sqlite3_system_errno(db));
        }
        if (rc != SQLITE_OK) {
            sqlite3_free(msg);
            return false;
        }
        return true;
    }
    sqlite3_stmt* prepare(const char* sql) {
        if (!db) return nullptr;
        auto it = stmts_.find(sql);
        if (it != stmts_.end()) return it->second;
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &s, nullptr) != SQLITE_OK) {
            fail("prepare");
            return nullptr;
        }
        stmts_.emplace(sql, s);
        return s;
    }
    // Whether the last failure was another connection's lock.
    bool busy() const { return db && (sqlite3_errcode(db) & 0xff) == SQLITE_BUSY; }

    std::optional<std::int64_t> findKey(RegRoot root, const std::vector<std::string>& parts);
    std::optional<std::int64_t> ensureKey(RegRoot root, const std::vector<std::string>& parts);
    std::optional<std::vector<std::string>> list(RegRoot root, const std::vector<std::string>& parts, bool subKeys);
    std::optional<RegValue> read(RegRoot root, const std::vector<std::string>& parts, std::string_view name);
    // Makes the change inside the transaction under way: Made, Nothing (nothing there to delete,
    // a key with subkeys) or Failed (an error of the file, told in the error text).
    enum class Outcome { Made, Nothing, Failed };
    Outcome apply(const Op& op);

private:
    std::string& error_;
    std::string& cause_;
    std::map<const char*, sqlite3_stmt*> stmts_;
};

// A prepared statement from the cache, reset and unbound when it goes out of scope.
class RegistryHive::Stmt {
public:
    Stmt(Conn& c, const char* sql) : s_(c.prepare(sql)) {}
    ~Stmt() {
        if (s_) {
            sqlite3_reset(s_);
            sqlite3_clear_bindings(s_);
        }
    }
    explicit operator bool() const { return s_ != nullptr; }
    Stmt& bind(int i, std::int64_t v) {
        sqlite3_bind_int64(s_, i, v);
        return *this;
    }
    Stmt& bind(int i, std::string_view v) {
        sqlite3_bind_text(s_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
        return *this;
    }
    Stmt& blob(int i, std::string_view v) {
        sqlite3_bind_blob(s_, i, v.empty() ? "" : v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
        return *this;
    }
    int step() { return sqlite3_step(s_); }
    std::int64_t int64(int c) { return sqlite3_column_int64(s_, c); }
    std::string text(int c) {
        const void* p = sqlite3_column_blob(s_, c);
        int n = sqlite3_column_bytes(s_, c);
        return p ? std::string(static_cast<const char*>(p), static_cast<std::size_t>(n)) : std::string();
    }

private:
    sqlite3_stmt* s_;
};

std::optional<std::int64_t> RegistryHive::Conn::findKey(RegRoot root, const std::vector<std::string>& parts) {
    if (parts.empty()) return 0;
    Stmt q(*this, "SELECT id FROM keys WHERE root=?1 AND path=?2");
    if (!q) return std::nullopt;
    q.bind(1, static_cast<std::int64_t>(root)).bind(2, foldedPath(parts, parts.size()));
    if (q.step() == SQLITE_ROW) return q.int64(0);
    return std::nullopt;
}

std::optional<std::int64_t> RegistryHive::Conn::ensureKey(RegRoot root, const std::vector<std::string>& parts) {
    std::int64_t parent = 0;
    for (std::size_t i = 1; i <= parts.size(); ++i) {
        std::string path = foldedPath(parts, i);
        {
            Stmt ins(*this, "INSERT OR IGNORE INTO keys(root, parent, name, path) VALUES(?1, ?2, ?3, ?4)");
            if (!ins) return std::nullopt;
            ins.bind(1, static_cast<std::int64_t>(root)).bind(2, parent).bind(3, parts[i - 1]).bind(4, path);
            if (ins.step() != SQLITE_DONE) return fail("createKey"), std::nullopt;
        }
        Stmt q(*this, "SELECT id FROM keys WHERE root=?1 AND path=?2");
        q.bind(1, static_cast<std::int64_t>(root)).bind(2, path);
        if (q.step() != SQLITE_ROW) return fail("createKey"), std::nullopt;
        parent = q.int64(0);
    }
    return parent;
}

std::optional<std::vector<std::string>> RegistryHive::Conn::list(RegRoot root, const std::vector<std::string>& parts,
                                                                   bool subKeys) {
    auto id = findKey(root, parts);
    if (!id) return std::nullopt;
    std::vector<std::string> out;
    if (subKeys) {
        Stmt q(*this, "SELECT name FROM keys WHERE root=?1 AND parent=?2 ORDER BY id");
        q.bind(1, static_cast<std::int64_t>(root)).bind(2, *id);
        while (q.step() == SQLITE_ROW) out.push_back(q.text(0));
    } else {
        Stmt q(*this, "SELECT name FROM vals WHERE key=?1 ORDER BY rowid");
        q.bind(1, *id);
        while (q.step() == SQLITE_ROW) out.push_back(q.text(0));
    }
    return out;
}

std::optional<RegValue> RegistryHive::Conn::read(RegRoot root, const std::vector<std::string>& parts,
                                                 std::string_view name) {
    Stmt q(*this, "SELECT v.type, v.data FROM vals v JOIN keys k ON k.id = v.key"
                  " WHERE k.root=?1 AND k.path=?2 AND v.fold=?3");
    if (!q) return std::nullopt;
    q.bind(1, static_cast<std::int64_t>(root)).bind(2, foldedPath(parts, parts.size())).bind(3, names::fold(name));
    if (q.step() != SQLITE_ROW) return std::nullopt;
    RegValue v;
    v.type = q.int64(0) == static_cast<int>(RegType::Binary) ? RegType::Binary : RegType::Text;
    v.data = q.text(1);
    return v;
}

RegistryHive::Conn::Outcome RegistryHive::Conn::apply(const Op& op) {
    switch (op.kind) {
    case Op::Write: {
        auto id = ensureKey(op.root, op.parts);
        if (!id) return Outcome::Failed;
        Stmt up(*this, "INSERT INTO vals(key, name, fold, type, data) VALUES(?1, ?2, ?3, ?4, ?5)"
                       " ON CONFLICT(key, fold) DO UPDATE SET type=excluded.type, data=excluded.data");
        if (!up) return Outcome::Failed;
        up.bind(1, *id).bind(2, op.name).bind(3, op.fold).bind(4, static_cast<std::int64_t>(op.type)).blob(5, op.data);
        if (up.step() != SQLITE_DONE) return fail("writeValue"), Outcome::Failed;
        return Outcome::Made;
    }
    case Op::DeleteValue: {
        auto id = findKey(op.root, op.parts);
        if (!id || *id == 0) return Outcome::Nothing;
        Stmt d(*this, "DELETE FROM vals WHERE key=?1 AND fold=?2");
        d.bind(1, *id).bind(2, op.fold);
        if (d.step() != SQLITE_DONE) return fail("deleteValue"), Outcome::Failed;
        return sqlite3_changes(db) > 0 ? Outcome::Made : Outcome::Nothing;
    }
    case Op::CreateKey:
        if (findKey(op.root, op.parts)) return Outcome::Made;
        return ensureKey(op.root, op.parts) ? Outcome::Made : Outcome::Failed;
    case Op::DeleteKey: {
        if (op.parts.empty()) return Outcome::Nothing;
        auto id = findKey(op.root, op.parts);
        if (!id) return Outcome::Nothing;
        {
            Stmt kids(*this, "SELECT 1 FROM keys WHERE parent=?1 LIMIT 1");
            kids.bind(1, *id);
            if (kids.step() == SQLITE_ROW) return Outcome::Nothing;
        }
        {
            Stmt dv(*this, "DELETE FROM vals WHERE key=?1");
            dv.bind(1, *id);
            if (dv.step() != SQLITE_DONE) return fail("deleteKey"), Outcome::Failed;
        }
        Stmt dk(*this, "DELETE FROM keys WHERE id=?1");
        dk.bind(1, *id);
        if (dk.step() != SQLITE_DONE) return fail("deleteKey"), Outcome::Failed;
        return Outcome::Made;
    }
    }
    return Outcome::Failed;
}

// The writer: a thread with a connection of its own that waits for the write lock and writes
// what the window's thread handed it, in the order handed. It lives while writes wait.
struct RegistryHive::Writer : std::enable_shared_from_this<RegistryHive::Writer> {
    struct Batch {
        std::uint64_t number;
        std::vector<Op> ops; // one group: written in one transaction
    };

    Writer(fs::path f, int timeout) : file(std::move(f)), timeoutMs(timeout) {}
    ~Writer() { stopAndJoin(); }

    const fs::path file;
    const int timeoutMs;
    RegistryHive* owner = nullptr; // the window's thread's only

    std::mutex m;
    std::condition_variable wake;    // work, a checkpoint, the end
    std::condition_variable settled; // a batch written or failed
    std::deque<Batch> batches;       // pushed and dropped by the window's thread, under `m`
    std::uint64_t handed = 0;        // the number of the last batch handed (under `m`)
    std::atomic<std::uint64_t> done{0}; // every batch up to this one is written or has failed
    bool checkpoint = false;
    bool stop = false;
    std::atomic<bool> abort{false}; // the end's bound is past: give up waiting for the lock
    std::thread thread;
    // A failure not told yet (under `m`).
    bool failed = false;
    bool failedBusy = false;
    std::string failure;
    std::string failureCause;
    std::function<void(std::function<void()>)> post; // under `m`
    std::function<void()> told;                        // the window's thread's only
    Clock::time_point waitSince;                       // the writer's thread's only

    // Starts the thread when it is not running; under `m`.
    void ensureThread() {
        if (!thread.joinable()) thread = std::thread([this] { run(); });
    }
    void stopAndJoin() {
        {
            std::lock_guard l(m);
            stop = true;
        }
        wake.notify_all();
        if (thread.joinable()) thread.join();
        std::lock_guard l(m);
        stop = false;
        abort = false;
    }

    void run();
    static bool writeAll(Conn& conn, const std::vector<Op>& ops, bool& busy);
    static int waitForLock(void* self, int count);
};

int RegistryHive::Writer::waitForLock(void* self, int count) {
    auto* w = static_cast<Writer*>(self);
    const auto now = Clock::now();
    if (count == 0) w->waitSince = now;
    const auto until = w->waitSince + std::chrono::milliseconds(w->timeoutMs);
    std::unique_lock l(w->m);
    if (w->abort || now >= until) return 0;
    w->wake.wait_for(l, std::min<Clock::duration>(kBusyStep, until - now), [w] { return w->abort.load(); });
    return w->abort ? 0 : 1;
}

bool RegistryHive::Writer::writeAll(Conn& conn, const std::vector<Op>& ops, bool& busy) {
    const auto failed = [&] {
        busy = conn.busy();
        conn.exec("ROLLBACK");
        return false;
    };
    if (!conn.exec("BEGIN IMMEDIATE")) return busy = conn.busy(), false;
    for (const Op& op : ops)
        if (conn.apply(op) == Conn::Outcome::Failed) return failed();
    return conn.exec("COMMIT") || failed();
}

void RegistryHive::Writer::run() {
    std::string error, cause;
    Conn conn(error, cause);
    for (;;) {
        std::vector<Op> ops; // a copy: the window's thread may drop the batches once done
        std::uint64_t last = 0;
        bool checkpointNow = false;
        {
            std::unique_lock l(m);
            wake.wait(l, [this] { return stop || checkpoint || handed > done; });
            if (handed == done && stop) break;
            for (const Batch& b : batches)
                if (b.number > done) ops.insert(ops.end(), b.ops.begin(), b.ops.end());
            last = handed;
            checkpointNow = std::exchange(checkpoint, false);
        }
        if (!conn.db) {
            if (sqlite3_open_v2(file.c_str(), &conn.db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) ==
                SQLITE_OK) {
                sqlite3_busy_handler(conn.db, &Writer::waitForLock, this);
                conn.exec("PRAGMA synchronous=NORMAL");
            } else {
                conn.fail("open");
                conn.close();
            }
        }
        if (!ops.empty()) {
            // Every batch waiting goes in one transaction: each group stays whole, and the lock
            // is waited for once.
            bool busy = false;
            const bool written = conn.db && writeAll(conn, ops, busy);
            std::lock_guard l(m);
            done = last;
            if (!written) {
                failed = true;
                failedBusy = busy;
                failure = error.empty() ? std::string("keine Datenbank") : error;
                failureCause = cause.empty() ? std::string("die Einstellungsdatei kann nicht geöffnet werden") : cause;
                if (post)
                    post([weak = weak_from_this()] {
                        if (auto w = weak.lock(); w && w->owner) w->owner->tellWriteFailure();
                    });
            }
            settled.notify_all();
        }
        if (checkpointNow && conn.db) sqlite3_wal_checkpoint_v2(conn.db, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    }
}

RegistryHive::RegistryHive(fs::path file)
    : name_(std::move(file)), file_(paths::writeTarget(name_).value_or(name_)),
      conn_(std::make_unique<Conn>(lastError_, lastCause_)), busyTimeoutMs_(busyTimeoutMs),
      writer_(std::make_shared<Writer>(file_, busyTimeoutMs_)) {
    writer_->owner = this;
    if (!open()) closeDb();
}

RegistryHive::~RegistryHive() {
    if (txOpen_) exec("ROLLBACK");
    finishWrites();
    writer_->owner = nullptr;
    closeDb();
}

bool RegistryHive::ok() const { return conn_->db != nullptr; }

std::string RegistryHive::failureCause() const {
    if (!ok()) return "die Einstellungsdatei kann nicht geöffnet werden";
    if (readOnly_) return readOnlyCause_.empty() ? "der Konfigurationsordner kann nicht beschrieben werden" : readOnlyCause_;
    if (busy_) return "eine andere Kalmora-Instanz hielt die Einstellungsdatei gesperrt";
    return lastCause_;
}

std::shared_ptr<RegistryHive> RegistryHive::current() {
    static std::shared_ptr<RegistryHive> hive;
    fs::path file = paths::configDir() / kFileName;
    if (!hive || hive->file() != file) hive = std::make_shared<RegistryHive>(file);
    return hive;
}

std::optional<std::string> RegistryHive::takeReport() {
    auto r = std::move(report_);
    report_.reset();
    return r;
}

bool RegistryHive::exec(const char* sql) { return conn_->exec(sql); }

namespace {

bool defaultWriteProbe(const fs::path& file) {
    std::error_code ec;
    const fs::path dir = file.parent_path().empty() ? fs::path(".") : file.parent_path();
    if (::access(dir.c_str(), W_OK) != 0) return false;
    return !fs::exists(file, ec) || ::access(file.c_str(), W_OK) == 0;
}

RegistryHive::WriteProbe writeProbe = defaultWriteProbe;

} // namespace

void RegistryHive::setWriteProbe(WriteProbe probe) { writeProbe = probe ? probe : defaultWriteProbe; }

void RegistryHive::setBusyTimeout(int milliseconds) {
    busyTimeoutMs = milliseconds < 0 ? kBusyTimeoutMs : milliseconds;
}

void RegistryHive::closeDb() { conn_->close(); }

namespace {

// Something at `file` that SQLite's open or first read would wait on for good: a FIFO (opened
// for reading it waits for a writer), a device, a socket. A link is judged by what it leads to;
// a folder only fails the open.
bool holdsTheOpen(const fs::path& file) {
    struct stat st {};
    if (::lstat(file.c_str(), &st) != 0) return false;
    if (S_ISLNK(st.st_mode) && ::stat(file.c_str(), &st) != 0) return false;
    return !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode);
}

} // namespace

bool RegistryHive::open() {
    std::error_code ec;
    fs::create_directories(file_.parent_path(), ec);
    // The file and the companions SQLite opens beside it are looked at before it opens any.
    for (const char* companion : {"", "-journal", "-wal", "-shm"}) {
        fs::path at = file_;
        at += companion;
        if (!holdsTheOpen(at)) continue;
        report_ = paths::refusalText(at, "sie ist keine gewöhnliche Datei") +
                  " Die Einstellungen können weder gelesen noch gespeichert werden.";
        return false;
    }
    if (writeProbe(file_)) {
        for (int attempt = 0; attempt < 2; ++attempt) {
            bool mendable = false;
            if (openReadWrite(mendable)) return true;
            closeDb();
            if (!mendable) break;
        }
    }
    // Without write access an intact hive is still read.
    if (!fs::exists(file_, ec)) {
        if (!report_)
            report_ = "Die Registrierungsdatei " + file_.string() +
                      " kann nicht angelegt werden. Die Einstellungen können nicht gespeichert werden.";
        return false;
    }
    if (openReadOnly()) {
        readOnly_ = true;
        // The folder may be writable and the file not the user's (another user's file there).
        std::string why;
        if (!paths::writeTarget(file_, &why)) readOnlyCause_ = "die Einstellungsdatei " + file_.string() + " wird nicht beschrieben, denn " + why;
        report_ = (readOnlyCause_.empty() ? "Der Konfigurationsordner " + file_.parent_path().string() +
                                                " kann nicht beschrieben werden."
                                          : "Die Einstellungsdatei " + file_.string() + " wird nicht beschrieben: " +
                                                why + ".") +
                  " Die Einstellungen werden gelesen, können aber nicht gespeichert werden.";
        return true;
    }
    closeDb();
    return false;
}

// One attempt to open the file for writing. A file that is no hive of ours or is damaged is
// set aside and `mendable` set: a second attempt starts a new hive.
bool RegistryHive::openReadWrite(bool& mendable) {
    // Create the file ourselves so that it never exists with a wider mode, never through a
    // link planted at its name and never waiting on a FIFO there.
    const int fd = paths::openOwnFile(file_, O_RDWR | O_CREAT);
    if (fd < 0) {
        std::string why;
        report_ = paths::writeTarget(file_, &why) ? "Die Registrierungsdatei " + file_.string() +
                                                        " kann nicht geöffnet werden: " + std::strerror(-fd)
                                                  : paths::refusalText(file_, why);
        return false;
    }
    ::close(fd);
    sqlite3*& db = conn_->db;
    int rc = sqlite3_open_v2(file_.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        report_ = "Die Registrierungsdatei " + file_.string() + " kann nicht geöffnet werden: " +
                  (db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
        return false;
    }
    // The window's connection waits for other connections while the hive is opened and while it
    // reads (in WAL only a recovery after a crash makes a reader wait), never for the write lock:
    // a write asks for it once and goes to the writer when it is held.
    sqlite3_busy_handler(
        db,
        [](void* self, int count) -> int {
            auto* hive = static_cast<RegistryHive*>(self);
            if (hive->takingLock_) return 0;
            if (count == 0) hive->waitSince_ = Clock::now();
            if (Clock::now() - hive->waitSince_ >= std::chrono::milliseconds(hive->busyTimeoutMs_)) return 0;
            std::this_thread::sleep_for(kBusyStep);
            return 1;
        },
        this);
    // The log's checkpoints flush the file: the writer makes them.
    sqlite3_wal_hook(
        db,
        [](void* self, sqlite3*, const char*, int pages) -> int {
            if (pages >= kCheckpointPages) static_cast<RegistryHive*>(self)->askCheckpoint();
            return SQLITE_OK;
        },
        this);
    std::string problem;
    if (checkAndPrepare(problem)) return true;
    if (problem.empty()) { // a failure that renaming cannot mend (disk full, no rights)
        report_ = "Die Registrierungsdatei " + file_.string() + " ist nicht verwendbar: " + lastError_;
        return false;
    }
    closeDb();
    setAside(problem);
    mendable = true;
    return false;
}

// Opens the file for reading only. A hive in WAL mode needs its shared-memory file, which a
// folder without write rights does not let us create; the file is then read as it stands
// (immutable), which shows every committed setting once the last writer has closed it.
bool RegistryHive::openReadOnly() {
    for (const char* options : {"?mode=ro", "?immutable=1"}) {
        std::string uri = "file:";
        for (unsigned char c : file_.string()) {
            if (std::isalnum(c) || std::strchr("/-_.~", c)) {
                uri += static_cast<char>(c);
            } else {
                static const char* hex = "0123456789ABCDEF";
                uri += '%';
                uri += hex[c >> 4];
                uri += hex[c & 15];
            }
        }
        uri += options;
        closeDb();
        sqlite3*& db = conn_->db;
        if (sqlite3_open_v2(uri.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX,
                            nullptr) != SQLITE_OK)
            continue;
        sqlite3_busy_timeout(db, busyTimeoutMs_);
        if (storedFormat(db) == kFormat) return true;
    }
    report_ = "Die Registrierungsdatei " + file_.string() +
              " kann weder gelesen noch geschrieben werden. Die Einstellungen können nicht gespeichert werden.";
    return false;
}

// Checks that the file is our hive (or empty), switches on WAL and creates the tables.
// On a damaged or foreign file `problem` tells why; on other failures it stays empty.
bool RegistryHive::checkAndPrepare(std::string& problem) {
    sqlite3* db_ = conn_->db;
    bool empty = false;
    {
        sqlite3_stmt* s = nullptr;
        int rc = sqlite3_prepare_v2(db_, "SELECT count(*) FROM sqlite_master", -1, &s, nullptr);
        if (rc == SQLITE_OK) rc = sqlite3_step(s);
        if (rc == SQLITE_ROW) empty = sqlite3_column_int(s, 0) == 0;
        sqlite3_finalize(s);
        if (rc == SQLITE_NOTADB || rc == SQLITE_CORRUPT) {
            problem = "keine gültige Datenbank";
            return false;
        }
        if (rc != SQLITE_ROW) return conn_->fail("open");
    }
    if (!empty) {
        sqlite3_stmt* s = nullptr;
        if (storedFormat(db_) != kFormat) {
            problem = "keine Registrierungsdatei dieses Programms";
            return false;
        }
        std::string check;
        if (sqlite3_prepare_v2(db_, "PRAGMA quick_check", -1, &s, nullptr) == SQLITE_OK &&
            sqlite3_step(s) == SQLITE_ROW && sqlite3_column_text(s, 0))
            check = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
        sqlite3_finalize(s);
        if (check != "ok") {
            problem = "beschädigt";
            return false;
        }
    }
    if (!exec("PRAGMA journal_mode=WAL") || !exec("PRAGMA synchronous=NORMAL")) return false;
    if (!empty) return true;
    return exec("BEGIN IMMEDIATE;"
                "CREATE TABLE IF NOT EXISTS meta(name TEXT PRIMARY KEY, value TEXT NOT NULL);"
                "INSERT OR IGNORE INTO meta VALUES('format','kalmora-registry'),('version','1');"
                "CREATE TABLE IF NOT EXISTS keys(id INTEGER PRIMARY KEY, root INTEGER NOT NULL,"
                " parent INTEGER NOT NULL, name TEXT NOT NULL, path TEXT NOT NULL, UNIQUE(root, path));"
                "CREATE INDEX IF NOT EXISTS keys_parent ON keys(parent);"
                "CREATE TABLE IF NOT EXISTS vals(key INTEGER NOT NULL, name TEXT NOT NULL, fold TEXT NOT NULL,"
                " type INTEGER NOT NULL, data BLOB NOT NULL, UNIQUE(key, fold));"
                "COMMIT;") ||
           (exec("ROLLBACK"), false);
}

void RegistryHive::setAside(const std::string& why) {
    const fs::path aside = paths::asidePath(file_);
    std::error_code ec;
    for (const char* suffix : {"-wal", "-shm"}) {
        fs::path side = file_;
        side += suffix;
        if (fs::exists(side, ec)) {
            fs::path sideAside = aside;
            sideAside += suffix;
            fs::rename(side, sideAside, ec);
        }
    }
    fs::rename(file_, aside, ec);
    report_ = "Die Registrierungsdatei " + file_.string() + " war " + why + " und wurde in " +
              aside.filename().string() + " umbenannt. Die Einstellungen beginnen neu.";
}

// ---- the window's reads: the file, with the writes handed over shown over it ------------------

bool RegistryHive::handedWaiting() {
    Writer& w = *writer_;
    const std::uint64_t done = w.done.load();
    if (!w.batches.empty() && w.batches.front().number <= done) {
        std::lock_guard l(w.m);
        while (!w.batches.empty() && w.batches.front().number <= done) w.batches.pop_front();
    }
    return !w.batches.empty();
}

// The writes handed over and not yet known to be in the file, then those of the waiting group,
// in the order made. A read looks first (handedWaiting() drops what is written) and reads the
// file then: what it drops is in what the file shows, and what the writer writes meanwhile is
// shown twice, with the same outcome.
template <class F> void RegistryHive::forEachShown(F&& f) const {
    for (const Writer::Batch& b : writer_->batches)
        for (const Op& op : b.ops) f(op);
    if (waiting_)
        for (const Op& op : group_) f(op);
}

bool RegistryHive::keyExists(RegRoot root, std::string_view path) {
    if (!ok()) return false;
    const bool shown = handedWaiting() || waiting_;
    auto parts = splitPath(path);
    bool exists = conn_->findKey(root, parts).has_value();
    if (!shown || parts.empty()) return exists;
    const auto folded = foldedParts(parts);
    forEachShown([&](const Op& op) {
        if (op.root != root) return;
        if ((op.kind == Op::Write || op.kind == Op::CreateKey) && within(op.folded, folded)) exists = true;
        if (op.kind == Op::DeleteKey && op.folded == folded) exists = false;
    });
    return exists;
}

std::optional<std::vector<std::string>> RegistryHive::listShown(RegRoot root, std::string_view path, bool subKeys) {
    if (!ok()) return std::nullopt;
    const bool shown = handedWaiting() || waiting_;
    auto parts = splitPath(path);
    auto list = conn_->list(root, parts, subKeys);
    if (!shown) return list;
    const auto folded = foldedParts(parts);
    forEachShown([&](const Op& op) {
        if (op.root != root) return;
        const bool below = within(op.folded, folded);
        switch (op.kind) {
        case Op::Write:
        case Op::CreateKey:
            if (!below) return;
            if (!list) list.emplace();
            if (subKeys && op.folded.size() > folded.size()) addName(*list, op.parts[folded.size()]);
            if (!subKeys && op.kind == Op::Write && op.folded.size() == folded.size()) addName(*list, op.name);
            return;
        case Op::DeleteValue:
            if (!subKeys && list && op.folded == folded) removeName(*list, op.fold);
            return;
        case Op::DeleteKey:
            if (op.folded == folded)
                list.reset();
            else if (subKeys && list && below && op.folded.size() == folded.size() + 1)
                removeName(*list, op.folded.back());
            return;
        }
    });
    return list;
}

std::optional<std::vector<std::string>> RegistryHive::subKeys(RegRoot root, std::string_view path) {
    return listShown(root, path, true);
}

std::optional<std::vector<std::string>> RegistryHive::valueNames(RegRoot root, std::string_view path) {
    return listShown(root, path, false);
}

std::optional<RegValue> RegistryHive::readValue(RegRoot root, std::string_view path, std::string_view name) {
    if (!ok()) return std::nullopt;
    const bool shown = handedWaiting() || waiting_;
    auto parts = splitPath(path);
    if (parts.empty()) return std::nullopt;
    auto value = conn_->read(root, parts, name);
    if (!shown) return value;
    const auto folded = foldedParts(parts);
    const std::string fold = names::fold(name);
    forEachShown([&](const Op& op) {
        if (op.root != root || op.folded != folded) return;
        if (op.kind == Op::Write && op.fold == fold)
            value = RegValue{op.type, op.data};
        else if ((op.kind == Op::DeleteValue && op.fold == fold) || op.kind == Op::DeleteKey)
            value.reset();
    });
    return value;
}

// ---- the window's writes ------------------------------------------------------------------------

bool RegistryHive::createKey(RegRoot root, std::string_view path) {
    if (!ok()) return false;
    if (keyExists(root, path)) return true;
    return write(Op(Op::CreateKey, root, splitPath(path)));
}

bool RegistryHive::deleteKey(RegRoot root, std::string_view path) {
    if (!ok()) return false;
    auto parts = splitPath(path);
    if (parts.empty() || !keyExists(root, path)) return false;
    if (auto kids = subKeys(root, path); kids && !kids->empty()) return false;
    return write(Op(Op::DeleteKey, root, std::move(parts)));
}

bool RegistryHive::writeValue(RegRoot root, std::string_view path, std::string_view name, RegType type,
                              std::string_view data) {
    if (!ok()) return false;
    auto parts = splitPath(path);
    if (parts.empty()) return false;
    Op op(Op::Write, root, std::move(parts), name);
    op.type = type;
    op.data = data;
    return write(std::move(op));
}

bool RegistryHive::deleteValue(RegRoot root, std::string_view path, std::string_view name) {
    if (!ok()) return false;
    auto parts = splitPath(path);
    if (parts.empty() || !readValue(root, path, name)) return false;
    return write(Op(Op::DeleteValue, root, std::move(parts), name));
}

RegistryHive::Lock RegistryHive::takeLockAtOnce() {
    takingLock_ = true;
    const bool taken = exec("BEGIN IMMEDIATE");
    takingLock_ = false;
    if (taken) return Lock::Taken;
    return conn_->busy() ? Lock::Busy : Lock::Failed;
}

bool RegistryHive::write(Op op) {
    if (readOnly_) return false;
    if (depth_ > 0) {
        if (txOpen_) return conn_->apply(op) == Conn::Outcome::Made;
        if (!waiting_) return false; // a group whose begin() failed writes nothing
        group_.push_back(std::move(op));
        return true;
    }
    // A write alone is its own transaction; after writes still waiting it waits too, so that
    // nothing lands before what was written earlier.
    if (!handedWaiting()) {
        switch (takeLockAtOnce()) {
        case Lock::Taken: {
            const bool made = conn_->apply(op) == Conn::Outcome::Made && exec("COMMIT");
            if (!made) exec("ROLLBACK");
            return made;
        }
        case Lock::Failed:
            return false;
        case Lock::Busy:
            break;
        }
    }
    std::vector<Op> ops;
    ops.push_back(std::move(op));
    return handOver(std::move(ops));
}

bool RegistryHive::handOver(std::vector<Op> ops) {
    if (ops.empty()) return true;
    Writer& w = *writer_;
    {
        std::lock_guard l(w.m);
        w.batches.push_back({++w.handed, std::move(ops)});
        w.ensureThread();
    }
    w.wake.notify_all();
    return true;
}

void RegistryHive::askCheckpoint() {
    Writer& w = *writer_;
    {
        std::lock_guard l(w.m);
        w.checkpoint = true;
        w.ensureThread();
    }
    w.wake.notify_all();
}

bool RegistryHive::begin() {
    if (!ok()) return false;
    if (depth_++ > 0) return txOpen_ || waiting_;
    busy_ = false;
    doomed_ = false;
    group_.clear();
    if (readOnly_) {
        doomed_ = true;
        return false;
    }
    if (!handedWaiting()) {
        switch (takeLockAtOnce()) {
        case Lock::Taken:
            txOpen_ = true;
            return true;
        case Lock::Failed:
            doomed_ = true;
            return false;
        case Lock::Busy:
            break;
        }
    }
    // The group collects its writes and hands them over whole at its commit.
    waiting_ = true;
    return true;
}

bool RegistryHive::commit() {
    if (depth_ == 0) return false;
    if (--depth_ > 0) return !doomed_;
    if (waiting_) {
        waiting_ = false;
        std::vector<Op> ops = std::move(group_);
        group_.clear();
        return !doomed_ && handOver(std::move(ops));
    }
    if (!txOpen_) return !doomed_;
    txOpen_ = false;
    if (!doomed_ && exec("COMMIT")) return true;
    exec("ROLLBACK");
    return false;
}

void RegistryHive::rollback() {
    if (depth_ == 0) return;
    doomed_ = true;
    if (--depth_ > 0) return;
    if (waiting_) {
        waiting_ = false;
        group_.clear();
        return;
    }
    if (!txOpen_) return;
    txOpen_ = false;
    exec("ROLLBACK");
}

// ---- the writer's outcome -----------------------------------------------------------------------

void RegistryHive::setFailureTelling(std::function<void(std::function<void()>)> post, std::function<void()> told) {
    Writer& w = *writer_;
    w.told = std::move(told);
    std::lock_guard l(w.m);
    w.post = std::move(post);
}

bool RegistryHive::tellWriteFailure() {
    Writer& w = *writer_;
    {
        std::lock_guard l(w.m);
        if (!w.failed) return false;
        w.failed = false;
        busy_ = w.failedBusy;
        lastError_ = w.failure;
        lastCause_ = w.failureCause;
    }
    if (w.told) {
        const auto told = w.told; // the telling may show a box, in which the telling changes
        told();
    } else {
        std::fprintf(stderr, "Kalmora: Einstellungen in %s nicht gespeichert: %s\n", file_.c_str(),
                     busy_ ? "eine andere Kalmora-Instanz hielt die Datei gesperrt" : lastError_.c_str());
    }
    return true;
}

bool RegistryHive::writesWaiting() { return handedWaiting(); }

bool RegistryHive::waitForWrites(std::chrono::milliseconds bound) {
    Writer& w = *writer_;
    std::unique_lock l(w.m);
    return w.settled.wait_for(l, bound, [&w] { return w.done.load() >= w.handed; });
}

void RegistryHive::finishWrites() { finishWrites(std::chrono::milliseconds(busyTimeoutMs_)); }

void RegistryHive::finishWrites(std::chrono::milliseconds bound) {
    Writer& w = *writer_;
    if (!waitForWrites(std::min(bound, std::chrono::milliseconds(busyTimeoutMs_)))) {
        std::lock_guard l(w.m);
        w.abort = true; // what waits for the lock now fails at once
    }
    w.wake.notify_all();
    w.stopAndJoin();
    handedWaiting();
    tellWriteFailure();
}

} // namespace kalmora
