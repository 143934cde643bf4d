#pragma once
// The registry of this system: one SQLite file, "registry.db" in the configuration folder,
// holding keys under two roots (the current user's and the local machine's; both belong to
// the user on Linux) and typed values below them.
//
//   - A key is addressed by root and path; path components are separated by '\', and leading,
//     trailing and doubled separators are ignored. The empty path is the root itself, which
//     always exists and holds no values.
//   - Key and value names compare without regard to case (ASCII and Ä/Ö/Ü) and keep the
//     spelling they were first written with.
//   - Values are text or binary; both hold any bytes (zeros included) and read back with
//     their full length. Values and subkeys enumerate in the order they were created; a value
//     that is written again keeps its place.
//   - Writes happen in transactions. Outside begin()/commit() every operation is its own
//     transaction; begin() nests by a counter and the outermost commit() makes the group
//     permanent as a whole. A rollback() at any level makes the whole group roll back when the
//     outermost level ends. A process that dies inside a group leaves the old values.
//   - Several processes may use the file at once (WAL, synchronous=NORMAL). The window's thread
//     never waits for another process's write lock: a write, or the begin() of a group, takes the
//     lock only when it is free at once. When another process holds it, or writes handed over
//     earlier are still waiting, the write (the whole group, at its commit) is handed to the
//     hive's writer, a thread with a connection of its own that waits for the lock (the busy
//     timeout, 15 s) and writes what it was handed in the order handed, each group in one
//     transaction. Until then the hive's reads show the handed writes over the file's contents
//     (reads never wait in WAL), so the caller reads what it wrote at once. A call that hands
//     its write over answers from what the hive shows: true for a write, and for a deletion of
//     something shown. A group that waits reads without holding the lock: what another process
//     writes meanwhile is not kept from it, and its own writes go over it.
//   - A handed write that cannot be made (the lock still held past the busy timeout, a full
//     disk, an error of the file) is dropped as a whole group and told on the window's thread
//     (setFailureTelling); busy() and lastError() then say why. The end of the owner waits for
//     the writer, bounded by the busy timeout (finishWrites()).
//   - Checkpoints of the write-ahead log (which flush the file) run on the writer's thread.
//   - The file is created with mode 0600. A file that is no SQLite database, is damaged, or
//     belongs to something else is renamed aside (never overwritten) and a new hive started;
//     takeReport() hands out the message about it once.
//   - A hive that cannot be opened for writing (a configuration folder or file without write
//     rights, a read-only file system, a full disk) is opened read-only when the file is
//     there: every setting reads as stored, every write fails, readOnly() is true and the
//     report says that settings cannot be saved.
//
// One thread only (the window's); one object per process is shared through
// RegistryHive::current(). The writer's connection belongs to its thread alone.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;

namespace kalmora {

enum class RegRoot : int { CurrentUser = 0, LocalMachine = 1 };
enum class RegType : int { Text = 1, Binary = 3 };

struct RegValue {
    RegType type = RegType::Text;
    std::string data; // the stored bytes
};

class RegistryHive {
public:
    // Opens (or creates) the hive file. See ok() and takeReport() for the outcome.
    explicit RegistryHive(std::filesystem::path file);
    ~RegistryHive();
    RegistryHive(const RegistryHive&) = delete;
    RegistryHive& operator=(const RegistryHive&) = delete;

    // The hive of the current configuration folder (paths::configDir()/"registry.db"), opened
    // on first use and opened anew when the configuration folder has changed.
    static std::shared_ptr<RegistryHive> current();
    static constexpr const char* kFileName = "registry.db";

    // The name the hive was opened by. A link of the user's there leads to the file that is
    // read, written and, when damaged, set aside (paths::writeTarget).
    const std::filesystem::path& file() const { return name_; }
    // False when the hive could not be opened at all; every operation then fails.
    bool ok() const;
    // True when the hive was opened read-only (see above).
    bool readOnly() const { return readOnly_; }
    // Why a hive opened read-only is not written when the file itself is the cause (another
    // user's file at its name), as the end of a German sentence; empty otherwise.
    const std::string& readOnlyCause() const { return readOnlyCause_; }

    // Whether the hive may be opened for writing: by default the configuration folder and an
    // existing file must be writable (access(2)), and a failed open for writing falls back to
    // reading too. Tests replace the probe (a process run as root may write anywhere).
    using WriteProbe = bool (*)(const std::filesystem::path& file);
    static void setWriteProbe(WriteProbe probe); // nullptr restores the default
    // How long the writer of a hive opened afterwards waits for another process's write lock
    // (15 s by default; a negative value restores it). Tests shorten it.
    static void setBusyTimeout(int milliseconds);
    // A message about a file that was renamed aside or could not be opened; given out once.
    std::optional<std::string> takeReport();
    // The SQLite message of the last failure (for logs).
    const std::string& lastError() const { return lastError_; }
    // Why the last write, commit or handed write failed, in German words for the user ("auf dem
    // Datenträger ist kein Platz mehr frei"); empty while nothing has failed.
    std::string failureCause() const;

    bool keyExists(RegRoot root, std::string_view path);
    // Creates the key and any missing keys above it; true when it exists afterwards.
    bool createKey(RegRoot root, std::string_view path);
    // Deletes a key with its values; fails when it is missing, has subkeys, or is the root.
    bool deleteKey(RegRoot root, std::string_view path);
    // Names of the direct subkeys, in creation order; nullopt when the key is missing.
    std::optional<std::vector<std::string>> subKeys(RegRoot root, std::string_view path);
    // Names of the values, in creation order; nullopt when the key is missing.
    std::optional<std::vector<std::string>> valueNames(RegRoot root, std::string_view path);

    // nullopt when the key or the value is missing.
    std::optional<RegValue> readValue(RegRoot root, std::string_view path, std::string_view name);
    // Writes a value, creating the key when it is missing. A value of either type may be
    // replaced by the other; the name keeps its first spelling and its place.
    bool writeValue(RegRoot root, std::string_view path, std::string_view name, RegType type,
                    std::string_view data);
    // False when the key or the value is missing.
    bool deleteValue(RegRoot root, std::string_view path, std::string_view name);

    // Transactions (see above). begin() is false when the group cannot be written at all (a
    // read-only hive, an error of the file); the group then fails as a whole: none of its writes
    // is made and commit() is false. commit() is false too when the group was rolled back or
    // could not be written; it is true when the group is written or handed to the writer.
    bool begin();
    bool commit();
    void rollback();
    int depth() const { return depth_; }
    // Whether the last failure told was that another process held the write lock (a second
    // instance saving its settings) for longer than the busy timeout.
    bool busy() const { return busy_; }

    // How a failure of handed writes reaches the window's thread: `post` hands a function to the
    // window's event loop and may be called from any thread; `told` then runs there, once per
    // failure, with busy() and lastError() saying why. Empty functions stop the telling (the
    // owner of `told` goes); a failure is then kept for tellWriteFailure().
    void setFailureTelling(std::function<void(std::function<void()>)> post, std::function<void()> told);
    // Tells a failure of handed writes that is not told yet; true when there was one.
    bool tellWriteFailure();
    // Whether writes handed to the writer are neither in the file nor failed yet.
    bool writesWaiting();
    // Waits until every write handed over is in the file or has failed, no longer than `bound`;
    // true when none waits any more.
    bool waitForWrites(std::chrono::milliseconds bound);
    // The end of the hive's use: waits for the handed writes as long as the busy timeout, then
    // stops the writer (what it has not written by then is lost, and said on stderr) and tells
    // a failure not told yet. The destructor does the same.
    void finishWrites();
    // The same within `bound` (the end of the program's one bound), at most the busy timeout.
    void finishWrites(std::chrono::milliseconds bound);

private:
    struct Op;
    struct Writer;
    class Conn;
    class Stmt;
    bool open();
    bool openReadWrite(bool& mendable);
    bool openReadOnly();
    void closeDb();
    bool checkAndPrepare(std::string& problem);
    void setAside(const std::string& why);
    bool exec(const char* sql);
    // The way of a write: into the group under way, at once when the lock is free, or to the writer.
    bool write(Op op);
    enum class Lock { Taken, Busy, Failed };
    Lock takeLockAtOnce();
    bool handOver(std::vector<Op> ops);
    void askCheckpoint();
    // The writes handed over and not known to be in the file, then the waiting group's.
    bool handedWaiting();
    template <class F> void forEachShown(F&& f) const;
    std::optional<std::vector<std::string>> listShown(RegRoot root, std::string_view path, bool subKeys);

    std::filesystem::path name_, file_;
    std::unique_ptr<Conn> conn_; // the window's connection (no handle when the hive is not usable)
    std::optional<std::string> report_;
    std::string lastError_;
    std::string lastCause_;
    int busyTimeoutMs_;
    int depth_ = 0;
    bool txOpen_ = false;   // a group holding the lock on the window's connection
    bool waiting_ = false;  // a group collecting its writes for the writer
    bool doomed_ = false;
    bool busy_ = false;
    bool readOnly_ = false;
    std::string readOnlyCause_;
    bool takingLock_ = false; // the window's connection asks for the lock without waiting
    std::chrono::steady_clock::time_point waitSince_;
    std::vector<Op> group_;   // the waiting group's writes
    std::shared_ptr<Writer> writer_;
};

} // namespace kalmora
