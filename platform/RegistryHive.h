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
//     permanent at once. A rollback() at any level makes the whole group roll back when the
//     outermost level ends. A process that dies inside a group leaves the old values.
//   - Several processes may use the file at once (WAL, synchronous=NORMAL, a busy timeout);
//     a group takes the write lock at begin(), so no committed group is lost.
//   - The file is created with mode 0600. A file that is no SQLite database, is damaged, or
//     belongs to something else is renamed aside (never overwritten) and a new hive started;
//     takeReport() hands out the message about it once.
//   - A hive that cannot be opened for writing (a configuration folder or file without write
//     rights, a read-only file system, a full disk) is opened read-only when the file is
//     there: every setting reads as stored, every write fails, readOnly() is true and the
//     report says that settings cannot be saved.
//
// Main thread only; one object per process is shared through RegistryHive::current().

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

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
    bool ok() const { return db_ != nullptr; }
    // True when the hive was opened read-only (see above).
    bool readOnly() const { return readOnly_; }

    // Whether the hive may be opened for writing: by default the configuration folder and an
    // existing file must be writable (access(2)), and a failed open for writing falls back to
    // reading too. Tests replace the probe (a process run as root may write anywhere).
    using WriteProbe = bool (*)(const std::filesystem::path& file);
    static void setWriteProbe(WriteProbe probe); // nullptr restores the default
    // How long a hive opened afterwards waits for another process's write lock (15 s by
    // default; a negative value restores it). Tests shorten it.
    static void setBusyTimeout(int milliseconds);
    // A message about a file that was renamed aside or could not be opened; given out once.
    std::optional<std::string> takeReport();
    // The SQLite message of the last failure (for logs).
    const std::string& lastError() const { return lastError_; }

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

    // Transactions (see above). begin() is false when the write lock could not be had; the
    // group then fails as a whole: none of its writes is made and commit() is false. commit() is
    // false too when the group was rolled back or could not be written.
    bool begin();
    bool commit();
    void rollback();
    int depth() const { return depth_; }
    // Whether the last group failed because another process held the write lock (a second
    // instance saving its settings) for longer than the busy timeout.
    bool busy() const { return busy_; }

private:
    class Stmt;
    class Group;
    bool open();
    bool openReadWrite(bool& mendable);
    bool openReadOnly();
    void closeDb();
    bool checkAndPrepare(std::string& problem);
    void setAside(const std::string& why);
    bool exec(const char* sql);
    sqlite3_stmt* prepare(const char* sql);
    std::optional<std::int64_t> findKey(RegRoot root, const std::vector<std::string>& parts);
    std::optional<std::int64_t> ensureKey(RegRoot root, const std::vector<std::string>& parts);
    bool fail(const char* what);

    std::filesystem::path name_, file_;
    sqlite3* db_ = nullptr;
    std::map<const char*, sqlite3_stmt*> stmts_;
    std::optional<std::string> report_;
    std::string lastError_;
    int depth_ = 0;
    bool txOpen_ = false;
    bool doomed_ = false;
    bool busy_ = false;
    bool readOnly_ = false;
};

} // namespace kalmora
