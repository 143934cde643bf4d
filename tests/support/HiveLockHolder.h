#pragma once
// Another process's save of the settings hive: a connection of its own that holds the hive's
// write lock from its construction until it lets go, and reads the file as it stands.
// Header-only.

#include <filesystem>
#include <string>

#include <sqlite3.h>

namespace kalmora::test {

class HiveLockHolder {
public:
    explicit HiveLockHolder(const std::filesystem::path& file) {
        held_ = sqlite3_open(file.c_str(), &db_) == SQLITE_OK && sqlite3_busy_timeout(db_, 5000) == SQLITE_OK &&
                sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    ~HiveLockHolder() {
        release();
        sqlite3_close(db_);
    }
    // A statement inside the held transaction (what the other process changes while it holds the
    // lock); committed when it lets go.
    bool exec(const char* sql) { return held_ && sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }
    bool holds() const { return held_ && !sqlite3_get_autocommit(db_); }
    void release() {
        if (held_) sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
        held_ = false;
    }
    // What the file holds: the value's text, "<missing>" when there is none.
    std::string stored(const char* path, const char* name) {
        sqlite3_stmt* s = nullptr;
        std::string out = "<missing>";
        if (sqlite3_prepare_v2(db_, "SELECT v.data FROM vals v JOIN keys k ON k.id = v.key WHERE k.path=?1 AND v.fold=?2",
                               -1, &s, nullptr) == SQLITE_OK) {
            sqlite3_bind_text(s, 1, path, -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(s, 2, name, -1, SQLITE_TRANSIENT);
            if (sqlite3_step(s) == SQLITE_ROW)
                out.assign(static_cast<const char*>(sqlite3_column_blob(s, 0)), sqlite3_column_bytes(s, 0));
        }
        sqlite3_finalize(s);
        return out;
    }

private:
    sqlite3* db_ = nullptr;
    bool held_ = false;
};

} // namespace kalmora::test
