#include "platform/RegistryHive.h"

#include <sqlite3.h>

#include <cctype>
#include <cerrno>
#include <cstring>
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

} // namespace

// A prepared statement from the cache, reset and unbound when it goes out of scope.
class RegistryHive::Stmt {
public:
    Stmt(RegistryHive& h, const char* sql) : s_(h.prepare(sql)) {}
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

// Runs a multi-statement operation as one transaction unless the caller's group holds one.
class RegistryHive::Group {
public:
    // Inside a group whose begin() failed nothing is written: its writes would otherwise each be
    // kept on their own, and the group could not be rolled back.
    explicit Group(RegistryHive& h) : h_(h), own_(!h.txOpen_ && h.depth_ == 0), ok_(h.txOpen_ || own_) {
        if (own_) ok_ = h_.exec("BEGIN IMMEDIATE");
    }
    ~Group() {
        if (own_ && ok_) h_.exec(done_ ? "COMMIT" : "ROLLBACK");
    }
    bool ok() const { return ok_; }
    bool finish() {
        done_ = true;
        if (!own_ || !ok_) return ok_;
        own_ = false;
        if (h_.exec("COMMIT")) return true;
        h_.exec("ROLLBACK");
        return false;
    }

private:
    RegistryHive& h_;
    bool own_;
    bool ok_;
    bool done_ = false;
};

RegistryHive::RegistryHive(fs::path file)
    : name_(std::move(file)), file_(paths::writeTarget(name_).value_or(name_)) {
    if (!open()) closeDb();
}

RegistryHive::~RegistryHive() {
    if (txOpen_) exec("ROLLBACK");
    closeDb();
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

bool RegistryHive::fail(const char* what) {
    lastError_ = std::string(what) + ": " + (db_ ? sqlite3_errmsg(db_) : "keine Datenbank");
    return false;
}

bool RegistryHive::exec(const char* sql) {
    if (!db_) return false;
    char* msg = nullptr;
    int rc = sqlite3_exec(db_, sql, nullptr, nullptr, &msg);
    if (rc != SQLITE_OK) {
        lastError_ = std::string(sql) + ": " + (msg ? msg : sqlite3_errstr(rc));
        sqlite3_free(msg);
        return false;
    }
    return true;
}

sqlite3_stmt* RegistryHive::prepare(const char* sql) {
    if (!db_) return nullptr;
    auto it = stmts_.find(sql);
    if (it != stmts_.end()) return it->second;
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &s, nullptr) != SQLITE_OK) {
        fail("prepare");
        return nullptr;
    }
    stmts_.emplace(sql, s);
    return s;
}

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

void RegistryHive::closeDb() {
    for (auto& [sql, s] : stmts_) sqlite3_finalize(s);
    stmts_.clear();
    if (db_) sqlite3_close(db_);
    db_ = nullptr;
}

bool RegistryHive::open() {
    std::error_code ec;
    fs::create_directories(file_.parent_path(), ec);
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
        report_ = "Der Konfigurationsordner " + file_.parent_path().string() +
                  " kann nicht beschrieben werden. Die Einstellungen werden gelesen, können aber nicht "
                  "gespeichert werden.";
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
    int rc = sqlite3_open_v2(file_.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        report_ = "Die Registrierungsdatei " + file_.string() + " kann nicht geöffnet werden: " +
                  (db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc));
        return false;
    }
    sqlite3_busy_timeout(db_, busyTimeoutMs);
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
        if (sqlite3_open_v2(uri.c_str(), &db_, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX,
                            nullptr) != SQLITE_OK)
            continue;
        sqlite3_busy_timeout(db_, busyTimeoutMs);
        if (storedFormat(db_) == kFormat) return true;
    }
    report_ = "Die Registrierungsdatei " + file_.string() +
              " kann weder gelesen noch geschrieben werden. Die Einstellungen können nicht gespeichert werden.";
    return false;
}

// Checks that the file is our hive (or empty), switches on WAL and creates the tables.
// On a damaged or foreign file `problem` tells why; on other failures it stays empty.
bool RegistryHive::checkAndPrepare(std::string& problem) {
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
        if (rc != SQLITE_ROW) return fail("open");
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

std::optional<std::int64_t> RegistryHive::findKey(RegRoot root, const std::vector<std::string>& parts) {
    if (parts.empty()) return 0;
    Stmt q(*this, "SELECT id FROM keys WHERE root=?1 AND path=?2");
    if (!q) return std::nullopt;
    q.bind(1, static_cast<std::int64_t>(root)).bind(2, foldedPath(parts, parts.size()));
    if (q.step() == SQLITE_ROW) return q.int64(0);
    return std::nullopt;
}

std::optional<std::int64_t> RegistryHive::ensureKey(RegRoot root, const std::vector<std::string>& parts) {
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

bool RegistryHive::keyExists(RegRoot root, std::string_view path) {
    return db_ && findKey(root, splitPath(path)).has_value();
}

bool RegistryHive::createKey(RegRoot root, std::string_view path) {
    if (!db_) return false;
    auto parts = splitPath(path);
    if (findKey(root, parts)) return true;
    Group g(*this);
    if (!g.ok()) return false;
    return ensureKey(root, parts).has_value() && g.finish();
}

bool RegistryHive::deleteKey(RegRoot root, std::string_view path) {
    if (!db_) return false;
    auto parts = splitPath(path);
    if (parts.empty()) return false;
    Group g(*this);
    if (!g.ok()) return false;
    auto id = findKey(root, parts);
    if (!id) return false;
    {
        Stmt kids(*this, "SELECT 1 FROM keys WHERE parent=?1 LIMIT 1");
        kids.bind(1, *id);
        if (kids.step() == SQLITE_ROW) return false;
    }
    {
        Stmt dv(*this, "DELETE FROM vals WHERE key=?1");
        dv.bind(1, *id);
        if (dv.step() != SQLITE_DONE) return fail("deleteKey");
    }
    Stmt dk(*this, "DELETE FROM keys WHERE id=?1");
    dk.bind(1, *id);
    if (dk.step() != SQLITE_DONE) return fail("deleteKey");
    return g.finish();
}

std::optional<std::vector<std::string>> RegistryHive::subKeys(RegRoot root, std::string_view path) {
    if (!db_) return std::nullopt;
    auto id = findKey(root, splitPath(path));
    if (!id) return std::nullopt;
    Stmt q(*this, "SELECT name FROM keys WHERE root=?1 AND parent=?2 ORDER BY id");
    q.bind(1, static_cast<std::int64_t>(root)).bind(2, *id);
    std::vector<std::string> out;
    while (q.step() == SQLITE_ROW) out.push_back(q.text(0));
    return out;
}

std::optional<std::vector<std::string>> RegistryHive::valueNames(RegRoot root, std::string_view path) {
    if (!db_) return std::nullopt;
    auto id = findKey(root, splitPath(path));
    if (!id) return std::nullopt;
    Stmt q(*this, "SELECT name FROM vals WHERE key=?1 ORDER BY rowid");
    q.bind(1, *id);
    std::vector<std::string> out;
    while (q.step() == SQLITE_ROW) out.push_back(q.text(0));
    return out;
}

std::optional<RegValue> RegistryHive::readValue(RegRoot root, std::string_view path, std::string_view name) {
    if (!db_) return std::nullopt;
    auto parts = splitPath(path);
    if (parts.empty()) return std::nullopt;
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

bool RegistryHive::writeValue(RegRoot root, std::string_view path, std::string_view name, RegType type,
                              std::string_view data) {
    if (!db_) return false;
    auto parts = splitPath(path);
    if (parts.empty()) return false;
    Group g(*this);
    if (!g.ok()) return false;
    auto id = ensureKey(root, parts);
    if (!id) return false;
    Stmt up(*this, "INSERT INTO vals(key, name, fold, type, data) VALUES(?1, ?2, ?3, ?4, ?5)"
                   " ON CONFLICT(key, fold) DO UPDATE SET type=excluded.type, data=excluded.data");
    if (!up) return false;
    up.bind(1, *id).bind(2, name).bind(3, names::fold(name)).bind(4, static_cast<std::int64_t>(type)).blob(5, data);
    if (up.step() != SQLITE_DONE) return fail("writeValue");
    return g.finish();
}

bool RegistryHive::deleteValue(RegRoot root, std::string_view path, std::string_view name) {
    if (!db_) return false;
    auto id = findKey(root, splitPath(path));
    if (!id || *id == 0) return false;
    Group g(*this);
    if (!g.ok()) return false;
    Stmt d(*this, "DELETE FROM vals WHERE key=?1 AND fold=?2");
    d.bind(1, *id).bind(2, names::fold(name));
    if (d.step() != SQLITE_DONE) return fail("deleteValue");
    const bool deleted = sqlite3_changes(db_) > 0;
    return g.finish() && deleted;
}

bool RegistryHive::begin() {
    if (!db_) return false;
    if (depth_++ > 0) return txOpen_;
    txOpen_ = !readOnly_ && exec("BEGIN IMMEDIATE");
    // A group that cannot take the write lock (another instance holds it past the busy timeout)
    // fails as a whole: nothing of it is written, and its commit() says so.
    busy_ = !txOpen_ && !readOnly_ && (sqlite3_errcode(db_) & 0xff) == SQLITE_BUSY;
    doomed_ = !txOpen_;
    return txOpen_;
}

bool RegistryHive::commit() {
    if (depth_ == 0) return false;
    if (--depth_ > 0) return !doomed_;
    if (!txOpen_) return !doomed_;
    txOpen_ = false;
    if (!doomed_ && exec("COMMIT")) return true;
    exec("ROLLBACK");
    return false;
}

void RegistryHive::rollback() {
    if (depth_ == 0) return;
    doomed_ = true;
    if (--depth_ > 0 || !txOpen_) return;
    txOpen_ = false;
    exec("ROLLBACK");
}

} // namespace kalmora
