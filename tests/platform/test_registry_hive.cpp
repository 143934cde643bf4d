#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/Paths.h"
#include "platform/RegistryHive.h"
#include "support/HiveLockHolder.h"
#include "support/PostedToTheWindow.h"
#include "support/TempDirs.h"

using namespace kalmora;
namespace fs = std::filesystem;

namespace {

constexpr RegRoot HKCU = RegRoot::CurrentUser;
constexpr RegRoot HKLM = RegRoot::LocalMachine;

class Hive : public ::testing::Test {
protected:
    test::TempDirs dirs;
    fs::path file = dirs.config / RegistryHive::kFileName;
};

std::vector<std::string> names(std::optional<std::vector<std::string>> v) { return v.value_or(std::vector<std::string>{"<missing>"}); }

} // namespace

TEST_F(Hive, NamesFoldCaseButKeepFirstSpelling) {
    RegistryHive h(file);
    ASSERT_TRUE(h.ok());
    // Each row: write path/name, then read with another spelling.
    struct Case { const char* writePath; const char* writeName; const char* readPath; const char* readName; };
    const Case cases[] = {
        {"Software\\Kalmora\\StartUp", "TAPISTART", "software\\KALMORA\\startup", "tapistart"},
        {"\\Software\\Kalmora\\StartUp\\", "SRActive", "Software\\Kalmora\\StartUp", "SRACTIVE"},
        {"Größe\\Ärger", "Übung", "GRöSSE\\äRGER", "üBUNG"}, // ß does not fold: another key
        {"Größe\\Ärger", "Übung", "Größe\\ärger", "üBUNG"},
    };
    for (const auto& c : cases) ASSERT_TRUE(h.writeValue(HKCU, c.writePath, c.writeName, RegType::Text, "v"));
    EXPECT_TRUE(h.readValue(HKCU, cases[0].readPath, cases[0].readName));
    EXPECT_TRUE(h.readValue(HKCU, cases[1].readPath, cases[1].readName));
    EXPECT_FALSE(h.readValue(HKCU, cases[2].readPath, cases[2].readName));
    EXPECT_TRUE(h.readValue(HKCU, cases[3].readPath, cases[3].readName));
    EXPECT_EQ(names(h.subKeys(HKCU, "SOFTWARE")), (std::vector<std::string>{"Kalmora"}));
    EXPECT_EQ(names(h.valueNames(HKCU, "software\\kalmora\\STARTUP")),
              (std::vector<std::string>{"TAPISTART", "SRActive"}));
    h.writeValue(HKCU, "Größe\\ÄRGER", "ÜBUNG", RegType::Text, "w");
    EXPECT_EQ(names(h.valueNames(HKCU, "Größe\\Ärger")), (std::vector<std::string>{"Übung"}));
    // Roots are apart.
    EXPECT_FALSE(h.keyExists(HKLM, "Software"));
    EXPECT_TRUE(h.keyExists(HKCU, ""));
}

TEST_F(Hive, EnumeratesInCreationOrderAndOverwriteKeepsPlace) {
    RegistryHive h(file);
    for (const char* n : {"z", "a", "M", "b"}) h.writeValue(HKCU, "K", n, RegType::Text, n);
    h.writeValue(HKCU, "K", "A", RegType::Binary, std::string("\0x", 2));
    EXPECT_EQ(names(h.valueNames(HKCU, "K")), (std::vector<std::string>{"z", "a", "M", "b"}));
    auto v = h.readValue(HKCU, "k", "a");
    ASSERT_TRUE(v);
    EXPECT_EQ(v->type, RegType::Binary);
    EXPECT_EQ(v->data, std::string("\0x", 2));
    for (const char* k : {"K\\y", "K\\c", "K\\x"}) ASSERT_TRUE(h.createKey(HKCU, k));
    EXPECT_EQ(names(h.subKeys(HKCU, "K")), (std::vector<std::string>{"y", "c", "x"}));
    ASSERT_TRUE(h.deleteValue(HKCU, "K", "a"));
    h.writeValue(HKCU, "K", "a", RegType::Text, "again");
    EXPECT_EQ(names(h.valueNames(HKCU, "K")), (std::vector<std::string>{"z", "M", "b", "a"}));
}

TEST_F(Hive, BinaryAndTextHoldEveryByte) {
    RegistryHive h(file);
    std::string all;
    for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
    all += std::string(3000, '\0');
    for (auto type : {RegType::Text, RegType::Binary}) {
        ASSERT_TRUE(h.writeValue(HKCU, "B", "v", type, all));
        auto v = h.readValue(HKCU, "B", "v");
        ASSERT_TRUE(v);
        EXPECT_EQ(v->data, all);
        EXPECT_EQ(v->type, type);
    }
    ASSERT_TRUE(h.writeValue(HKCU, "B", "empty", RegType::Binary, ""));
    EXPECT_EQ(h.readValue(HKCU, "B", "empty")->data, "");
}

TEST_F(Hive, FailuresAreReported) {
    RegistryHive h(file);
    EXPECT_FALSE(h.readValue(HKCU, "Missing", "v"));
    EXPECT_FALSE(h.keyExists(HKCU, "Missing"));            // a plain read creates nothing
    EXPECT_FALSE(h.subKeys(HKCU, "Missing"));
    EXPECT_FALSE(h.valueNames(HKCU, "Missing"));
    EXPECT_FALSE(h.deleteValue(HKCU, "Missing", "v"));
    EXPECT_FALSE(h.deleteKey(HKCU, "Missing"));
    EXPECT_FALSE(h.deleteKey(HKCU, ""));                   // the root stays
    EXPECT_FALSE(h.writeValue(HKCU, "", "v", RegType::Text, "x"));
    ASSERT_TRUE(h.writeValue(HKCU, "A\\B", "v", RegType::Text, "x"));
    EXPECT_FALSE(h.deleteKey(HKCU, "A"));                  // has a subkey
    EXPECT_FALSE(h.deleteValue(HKCU, "A\\B", "w"));
    EXPECT_TRUE(h.deleteKey(HKCU, "a\\b"));
    EXPECT_TRUE(h.deleteKey(HKCU, "A"));
    EXPECT_FALSE(h.keyExists(HKCU, "A"));
    EXPECT_FALSE(h.takeReport());
}

TEST_F(Hive, FileIsPrivateAndPersists) {
    {
        RegistryHive h(file);
        h.writeValue(HKLM, "SOFTWARE\\Kalmora", "InstallPath", RegType::Text, "/usr/share/kalmora/");
    }
    struct stat st{};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    RegistryHive again(file);
    EXPECT_EQ(again.readValue(HKLM, "software\\kalmora", "installpath")->data, "/usr/share/kalmora/");
    EXPECT_EQ(RegistryHive::current()->file(), file);
}

TEST_F(Hive, DamagedOrForeignFileIsRenamedAsideAndReportedOnce) {
    struct Case { const char* what; std::function<void(const fs::path&)> make; };
    const Case cases[] = {
        {"garbage", [](const fs::path& f) { std::ofstream(f) << std::string(5000, 'x'); }},
        {"foreign database", [](const fs::path& f) {
             sqlite3* db = nullptr;
             sqlite3_open(f.c_str(), &db);
             sqlite3_exec(db, "CREATE TABLE other(x); INSERT INTO other VALUES(1);", nullptr, nullptr, nullptr);
             sqlite3_close(db);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(dirs.config);
        fs::create_directories(dirs.config);
        c.make(file);
        auto before = *paths::readFile(file);
        RegistryHive h(file);
        ASSERT_TRUE(h.ok());
        auto report = h.takeReport();
        ASSERT_TRUE(report);
        EXPECT_NE(report->find("umbenannt"), std::string::npos);
        EXPECT_FALSE(h.takeReport());
        int asideCount = 0;
        for (auto& e : fs::directory_iterator(dirs.config))
            if (auto n = e.path().filename().string();
                n.find(".defekt-") != std::string::npos && !n.ends_with("-wal") && !n.ends_with("-shm")) {
                ++asideCount;
                EXPECT_EQ(*paths::readFile(e.path()), before);
            }
        EXPECT_EQ(asideCount, 1);
        EXPECT_TRUE(h.writeValue(HKCU, "K", "v", RegType::Text, "x"));
    }
}

TEST_F(Hive, TransactionsNestAndRollBackAsAWhole) {
    RegistryHive h(file);
    h.writeValue(HKCU, "T", "a", RegType::Text, "old");
    ASSERT_TRUE(h.begin());
    ASSERT_TRUE(h.begin());
    h.writeValue(HKCU, "T", "a", RegType::Text, "new");
    h.writeValue(HKCU, "T\\Sub", "b", RegType::Text, "new");
    EXPECT_EQ(h.readValue(HKCU, "T", "a")->data, "new"); // the group sees its own writes
    h.rollback();                                           // inner level dooms the group
    EXPECT_EQ(h.depth(), 1);
    EXPECT_FALSE(h.commit());
    EXPECT_EQ(h.depth(), 0);
    EXPECT_EQ(h.readValue(HKCU, "T", "a")->data, "old");
    EXPECT_FALSE(h.keyExists(HKCU, "T\\Sub"));

    ASSERT_TRUE(h.begin());
    ASSERT_TRUE(h.begin());
    h.writeValue(HKCU, "T", "a", RegType::Text, "new");
    EXPECT_TRUE(h.commit());
    {
        RegistryHive other(file); // another connection does not see the open group
        EXPECT_EQ(other.readValue(HKCU, "T", "a")->data, "old");
    }
    EXPECT_TRUE(h.commit());
    RegistryHive other(file);
    EXPECT_EQ(other.readValue(HKCU, "T", "a")->data, "new");
    EXPECT_FALSE(h.commit()); // unbalanced
}

namespace {

// What a hive shows below "T" (keys, values in their order, data), as one text.
std::string shown(RegistryHive& h, const std::string& path = "T") {
    std::string out = path + ":";
    for (const auto& name : h.valueNames(HKCU, path).value_or(std::vector<std::string>{"<missing>"})) {
        auto v = h.readValue(HKCU, path, name);
        out += " " + name + "=" + (v ? v->data : "<unreadable>");
    }
    out += "\n";
    for (const auto& key : h.subKeys(HKCU, path).value_or(std::vector<std::string>{})) out += shown(h, path + "\\" + key);
    return out;
}

using test::PostedToTheWindow;

constexpr auto kLongEnough = std::chrono::minutes(2); // a bound for a hung writer, not a timing

} // namespace

// While another process holds the write lock, the window's writes and groups return without it:
// what they wrote reads back at once, in the order and spelling written, while the file still
// holds the old values; once the lock goes, all of it is in the file.
TEST_F(Hive, WritesReturnWhileAnotherProcessHoldsTheLockAndReadBackAtOnce) {
    RegistryHive h(file);
    ASSERT_TRUE(h.writeValue(HKCU, "T", "a", RegType::Text, "old"));
    ASSERT_TRUE(h.writeValue(HKCU, "T", "gone", RegType::Text, "old"));
    ASSERT_TRUE(h.createKey(HKCU, "T\\Old"));
    const std::string before = shown(h);
    test::HiveLockHolder other(file);
    ASSERT_TRUE(other.holds());

    EXPECT_TRUE(h.writeValue(HKCU, "t", "A", RegType::Text, "new"));
    EXPECT_TRUE(h.writeValue(HKCU, "T\\Sub", "b", RegType::Binary, std::string("\0b", 2)));
    EXPECT_TRUE(h.deleteValue(HKCU, "T", "GONE"));
    EXPECT_FALSE(h.deleteValue(HKCU, "T", "gone")) << "deleted already";
    EXPECT_TRUE(h.deleteKey(HKCU, "T\\Old"));
    EXPECT_FALSE(h.deleteKey(HKCU, "T")) << "it has a subkey";
    EXPECT_TRUE(h.createKey(HKCU, "T\\Neu\\Tief"));
    ASSERT_TRUE(h.begin());
    EXPECT_TRUE(h.writeValue(HKCU, "T", "g", RegType::Text, "1"));
    ASSERT_TRUE(h.begin());
    EXPECT_EQ(h.readValue(HKCU, "T", "g")->data, "1"); // the group reads its own writes
    EXPECT_TRUE(h.writeValue(HKCU, "T\\Neu", "h", RegType::Text, "2"));
    EXPECT_TRUE(h.commit());
    EXPECT_TRUE(h.commit());
    EXPECT_TRUE(h.writeValue(HKCU, "T", "a", RegType::Text, "newer")); // after the group, in its place
    ASSERT_TRUE(h.begin());                                             // a group cancelled leaves nothing
    h.writeValue(HKCU, "T", "cancelled", RegType::Text, "x");
    h.rollback();

    EXPECT_TRUE(other.holds()) << "every call returned while the lock was held";
    EXPECT_TRUE(h.writesWaiting());
    const std::string expected = "T: a=newer g=1\n"
                                 "T\\Sub: b=" + std::string("\0b", 2) + "\n"
                                 "T\\Neu: h=2\n"
                                 "T\\Neu\\Tief:\n";
    EXPECT_EQ(shown(h), expected);
    EXPECT_TRUE(h.keyExists(HKCU, "T\\NEU\\tief"));
    EXPECT_FALSE(h.keyExists(HKCU, "T\\Old"));
    EXPECT_EQ(other.stored("t", "a"), "old") << "the file is not written under another's lock";

    other.release();
    ASSERT_TRUE(h.waitForWrites(kLongEnough));
    EXPECT_FALSE(h.writesWaiting());
    EXPECT_FALSE(h.tellWriteFailure());
    EXPECT_EQ(shown(h), expected);
    RegistryHive again(file);
    EXPECT_EQ(shown(again), expected);
    EXPECT_NE(before, expected);
}

// A group handed to the writer is written whole or not at all: when the lock stays held past
// the busy timeout, or the file refuses one of its writes, none of them is in the file, the
// window shows the old values again, and the failure is told once on the window's thread with
// its cause. Writes after it go on.
TEST_F(Hive, AHandedGroupThatCannotBeWrittenIsDroppedWholeAndTold) {
    struct Case {
        const char* name;
        int busyTimeoutMs;
        bool lockStays; // else the file refuses the group's second write once the lock goes
        bool busy;
    };
    const Case cases[] = {
        {"the lock stays past the busy timeout", 0, true, true},
        {"the file refuses a write", -1, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dirs.config);
        fs::create_directories(dirs.config);
        RegistryHive::setBusyTimeout(c.busyTimeoutMs);
        RegistryHive h(file);
        RegistryHive::setBusyTimeout(-1);
        PostedToTheWindow loop;
        int told = 0;
        h.setFailureTelling(loop.post(), [&] {
            ++told;
            EXPECT_EQ(h.busy(), c.busy);
            if (!c.busy) {
                EXPECT_NE(h.lastError().find("refused"), std::string::npos) << h.lastError();
            }
        });
        ASSERT_TRUE(h.writeValue(HKCU, "T", "a", RegType::Text, "old"));
        {
            sqlite3* db = nullptr;
            ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
            EXPECT_EQ(sqlite3_exec(db, "CREATE TRIGGER refuse BEFORE INSERT ON vals WHEN NEW.name = 'refused' "
                                       "BEGIN SELECT RAISE(ABORT, 'refused'); END;",
                                   nullptr, nullptr, nullptr),
                      SQLITE_OK);
            sqlite3_close(db);
        }
        const std::string before = shown(h);
        test::HiveLockHolder other(file);
        ASSERT_TRUE(other.holds());
        ASSERT_TRUE(h.begin());
        h.writeValue(HKCU, "T", "a", RegType::Text, "new");
        h.writeValue(HKCU, "T", c.lockStays ? "b" : "refused", RegType::Text, "new");
        h.writeValue(HKCU, "T\\Sub", "c", RegType::Text, "new");
        EXPECT_TRUE(h.commit());
        EXPECT_EQ(h.readValue(HKCU, "T", "a")->data, "new");
        if (!c.lockStays) other.release();
        ASSERT_TRUE(h.waitForWrites(kLongEnough));
        EXPECT_EQ(told, 0) << "told on the window's thread only";
        loop.run();
        EXPECT_EQ(told, 1);
        EXPECT_FALSE(h.tellWriteFailure()) << "told once";
        EXPECT_EQ(shown(h), before);
        other.release();
        RegistryHive again(file);
        EXPECT_EQ(shown(again), before);
        EXPECT_TRUE(h.writeValue(HKCU, "T", "a", RegType::Text, "later"));
        EXPECT_EQ(again.readValue(HKCU, "T", "a")->data, "later");
        loop.run();
        EXPECT_EQ(told, 1);
        h.setFailureTelling({}, {});
    }
}

// The end of the hive's use waits for what was handed over: a write made while another process
// held the lock is in the file after the hive is gone, once the lock went meanwhile.
TEST_F(Hive, TheEndWaitsForHandedWrites) {
    std::unique_ptr<test::HiveLockHolder> other;
    {
        RegistryHive h(file);
        ASSERT_TRUE(h.writeValue(HKCU, "T", "a", RegType::Text, "first")); // the file is new: no lock yet
        other = std::make_unique<test::HiveLockHolder>(file);
        ASSERT_TRUE(other->holds());
        ASSERT_TRUE(h.writeValue(HKCU, "T", "a", RegType::Text, "last"));
        EXPECT_TRUE(h.writesWaiting());
        std::thread letGo([&] { other->release(); }); // the other process lets go while this one ends
        h.finishWrites();
        letGo.join();
        EXPECT_FALSE(h.writesWaiting());
    }
    RegistryHive again(file);
    EXPECT_EQ(again.readValue(HKCU, "T", "a")->data, "last");
}

TEST_F(Hive, ProcessKilledInsideAGroupLeavesTheOldValues) {
    {
        RegistryHive h(file);
        h.writeValue(HKCU, "Initialization\\PROGRAM", "CT", RegType::Text, "1");
    }
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        RegistryHive h(file);
        h.begin();
        for (int i = 0; i < 200; ++i)
            h.writeValue(HKCU, "Initialization\\PROGRAM", std::string("V").append(std::to_string(i)), RegType::Text, "x");
        h.writeValue(HKCU, "Initialization\\PROGRAM", "CT", RegType::Text, "2");
        ::kill(::getpid(), SIGKILL);
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));
    RegistryHive h(file);
    EXPECT_FALSE(h.takeReport());
    EXPECT_EQ(h.readValue(HKCU, "Initialization\\PROGRAM", "CT")->data, "1");
    EXPECT_EQ(names(h.valueNames(HKCU, "Initialization\\PROGRAM")), (std::vector<std::string>{"CT"}));
}

// Two processes write groups at once, each group reading its process's count and writing it
// one higher: a group that finds the lock held reads what its own process wrote before it, and no
// group is lost, once each process has ended its use of the hive.
TEST_F(Hive, TwoWriterProcessesLoseNoCommittedGroup) {
    { RegistryHive h(file); h.writeValue(HKCU, "C", "count0", RegType::Text, "0"); h.writeValue(HKCU, "C", "count1", RegType::Text, "0"); }
    constexpr int kGroups = 100;
    std::vector<pid_t> kids;
    for (int w = 0; w < 2; ++w) {
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            RegistryHive h(file);
            bool ok = h.ok();
            const std::string count = "count" + std::to_string(w);
            for (int i = 0; i < kGroups && ok; ++i) {
                ok = h.begin();
                auto v = h.readValue(HKCU, "C", count);
                int n = v ? std::stoi(v->data) : -1000000;
                ok = ok && h.writeValue(HKCU, "C", count, RegType::Text, std::to_string(n + 1));
                ok = ok && h.writeValue(HKCU, "W" + std::to_string(w), std::to_string(i), RegType::Text, "x");
                ok = h.commit() && ok;
            }
            h.finishWrites();
            ::_exit(ok && !h.tellWriteFailure() ? 0 : 1);
        }
        kids.push_back(pid);
    }
    for (pid_t pid : kids) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    RegistryHive h(file);
    for (const char* count : {"count0", "count1"}) EXPECT_EQ(h.readValue(HKCU, "C", count)->data, std::to_string(kGroups));
    EXPECT_EQ(h.valueNames(HKCU, "W0")->size(), static_cast<std::size_t>(kGroups));
    EXPECT_EQ(h.valueNames(HKCU, "W1")->size(), static_cast<std::size_t>(kGroups));
}

namespace {

// The checks on a hive opened without write access; 0 when all hold, else the number of the
// first that failed (so that a forked child can report it through its exit status).
int readOnlyFailure(const fs::path& file) {
    RegistryHive h(file);
    if (!h.ok()) return 1;
    if (!h.readOnly()) return 2;
    auto report = h.takeReport();
    if (!report || report->find("nicht gespeichert werden") == std::string::npos) return 3;
    auto v = h.readValue(HKCU, "Software\\Kalmora\\StartUp", "TAPISTART");
    if (!v || v->data != "YES") return 4;
    auto b = h.readValue(HKLM, "Software\\Kalmora", "Blob");
    if (!b || b->type != RegType::Binary || b->data != std::string("\0\1\2", 3)) return 5;
    if (names(h.valueNames(HKCU, "Software\\Kalmora\\StartUp")) != std::vector<std::string>{"TAPISTART", "Later"})
        return 6;
    if (h.writeValue(HKCU, "Software\\Kalmora\\StartUp", "TAPISTART", RegType::Text, "NO")) return 7;
    if (h.createKey(HKCU, "New") || h.deleteValue(HKCU, "Software\\Kalmora\\StartUp", "Later")) return 8;
    if (h.begin()) return 9;
    h.rollback();
    if (h.commit()) return 10;
    if (h.readValue(HKCU, "Software\\Kalmora\\StartUp", "TAPISTART")->data != "YES") return 11;
    return 0;
}

void writeSample(const fs::path& file) {
    RegistryHive h(file);
    h.writeValue(HKCU, "Software\\Kalmora\\StartUp", "TAPISTART", RegType::Text, "YES");
    h.writeValue(HKLM, "Software\\Kalmora", "Blob", RegType::Binary, std::string("\0\1\2", 3));
    h.writeValue(HKCU, "Software\\Kalmora\\StartUp", "Later", RegType::Text, "1");
}

bool neverWritable(const fs::path&) { return false; }

} // namespace

// A hive that may not be written is read as stored; every write fails and the report says
// that settings cannot be saved. Through the probe (as any user, root included) ...
TEST_F(Hive, WithoutWriteAccessAnIntactHiveIsReadOnly) {
    writeSample(file);
    RegistryHive::setWriteProbe(neverWritable);
    EXPECT_EQ(readOnlyFailure(file), 0);
    RegistryHive::setWriteProbe(nullptr);
    // Nothing was set aside or changed; the hive opens for writing again.
    RegistryHive h(file);
    EXPECT_FALSE(h.readOnly());
    EXPECT_FALSE(h.takeReport());
    EXPECT_TRUE(h.writeValue(HKCU, "Software\\Kalmora\\StartUp", "TAPISTART", RegType::Text, "NO"));
}

// ... and in a configuration folder without write rights, by a process that has none: root
// runs the check in a child that has given up root (so the folder's bits hold for it).
TEST_F(Hive, InAFolderWithoutWriteRightsAnIntactHiveIsRead) {
    writeSample(file);
    const bool root = ::geteuid() == 0;
    if (root) {
        fs::permissions(dirs.root, fs::perms(0755));
        fs::permissions(file, fs::perms(0644));
    }
    fs::permissions(dirs.config, fs::perms(0555));
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (root && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(100);
        ::_exit(readOnlyFailure(file));
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    fs::permissions(dirs.config, fs::perms(0700));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "failed check (see readOnlyFailure); 100: could not drop root";
}

// Without write access and without a file there is nothing to read: the hive is not usable
// and says so.
TEST_F(Hive, WithoutWriteAccessAndWithoutAFileNothingIsRead) {
    RegistryHive::setWriteProbe(neverWritable);
    RegistryHive h(file);
    RegistryHive::setWriteProbe(nullptr);
    EXPECT_FALSE(h.ok());
    auto report = h.takeReport();
    ASSERT_TRUE(report);
    EXPECT_NE(report->find("nicht gespeichert werden"), std::string::npos);
    EXPECT_FALSE(fs::exists(file));
}

// A FIFO at the file's name, or at the name of a file SQLite keeps beside it, held SQLite's open
// for good: it is refused before SQLite opens anything, and the report says why.
TEST_F(Hive, AFifoAtTheFilesNameOrItsCompanionsIsRefusedAtOnce) {
    for (const char* companion : {"", "-journal", "-wal", "-shm"}) {
        SCOPED_TRACE(companion);
        fs::remove_all(dirs.config);
        fs::create_directories(dirs.config);
        if (*companion) RegistryHive{file}; // an intact hive beside the companion's FIFO
        fs::path at = file;
        at += companion;
        ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0);
        std::optional<std::string> report;
        bool opened = true;
        std::atomic<bool> done{false};
        std::thread opening([&] {
            RegistryHive h(file);
            opened = h.ok();
            report = h.takeReport();
            done = true;
        });
        for (int i = 0; i < 1000 && !done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_TRUE(done) << "the open waits on the FIFO";
        // A waiting open is let go: a writer comes and goes.
        while (!done) {
            const int fd = ::open(at.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) ::close(fd);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        opening.join();
        EXPECT_FALSE(opened);
        ASSERT_TRUE(report.has_value());
        EXPECT_NE(report->find(at.string() + "“ wird nicht verwendet: sie ist keine gewöhnliche Datei"), std::string::npos)
            << *report;
        struct stat st {};
        ASSERT_EQ(::lstat(at.c_str(), &st), 0);
        EXPECT_TRUE(S_ISFIFO(st.st_mode));
    }
}
