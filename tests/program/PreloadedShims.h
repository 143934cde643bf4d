#pragma once
// The test's shims preloaded into a program run (LD_PRELOAD): a slow disk whose every flush takes
// longer, and a full home whose data and state folders get no new block while a switch file
// exists; and a small file system of its own under the home that the test fills.

#include <QProcessEnvironment>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <QString>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string>

#include "ProgramRun.h"

namespace kalmora::test {

namespace detail {
// `library` preloaded; the sanitizers' runtime then comes second in the list of libraries loaded first.
inline void Preload(QProcessEnvironment& env, const char* library) {
    env.insert(QStringLiteral("LD_PRELOAD"), QString::fromUtf8(library));
    const QString asan = env.value(QStringLiteral("ASAN_OPTIONS"));
    env.insert(QStringLiteral("ASAN_OPTIONS"),
               (asan.isEmpty() ? QString() : asan + QLatin1Char(':')) + QStringLiteral("verify_asan_link_order=0"));
}
} // namespace detail

// The program's options with the slow disk preloaded (each flush `slow` longer), its flushes
// logged to `log`: a line each, "window" or "other" (the thread) and the file flushed. With a
// `slowWhile` file the disk is slow only while that file exists. With a `standsWhile` file a flush
// by any thread but the window's stands still while that file exists, after a line "stands" and
// the file in the log.
inline RunOptions OnASlowDisk(RunOptions options, const std::filesystem::path& log, std::chrono::milliseconds slow,
                              const std::filesystem::path& slowWhile = {},
                              const std::filesystem::path& standsWhile = {}) {
    options.environment = [log, slow, slowWhile, standsWhile, before = options.environment](QProcessEnvironment& env) {
        if (before) before(env);
        detail::Preload(env, KALMORA_SLOW_FSYNC);
        env.insert(QStringLiteral("KALMORA_SLOW_FSYNC_MS"), QString::number(slow.count()));
        env.insert(QStringLiteral("KALMORA_SLOW_FSYNC_LOG"), QString::fromStdString(log.string()));
        if (!slowWhile.empty())
            env.insert(QStringLiteral("KALMORA_SLOW_FSYNC_SWITCH"), QString::fromStdString(slowWhile.string()));
        if (!standsWhile.empty())
            env.insert(QStringLiteral("KALMORA_SLOW_FSYNC_STAND"), QString::fromStdString(standsWhile.string()));
    };
    return options;
}

// Options made by OnASlowDisk with a `standsWhile` file whose flushes stand only for files whose
// path holds `text` (a temporary's name, ".Provider.dat."): the disk's thread stands at that
// file's flush, and every other flush goes on.
inline RunOptions StandingOnlyAt(RunOptions options, const std::string& text) {
    options.environment = [text, before = options.environment](QProcessEnvironment& env) {
        if (before) before(env);
        env.insert(QStringLiteral("KALMORA_SLOW_FSYNC_STAND_ON"), QString::fromStdString(text));
    };
    return options;
}

// Options made by OnASlowDisk with a folder whose flush fails: an fsync of `folder` itself fails
// with EIO (a line "fails" in the slow disk's log) while the file `failsWhile` exists.
inline RunOptions WithAFolderFlushFailing(RunOptions options, const std::filesystem::path& folder,
                                          const std::filesystem::path& failsWhile) {
    options.environment = [folder, failsWhile, before = options.environment](QProcessEnvironment& env) {
        if (before) before(env);
        env.insert(QStringLiteral("KALMORA_SLOW_FSYNC_FAIL_FOLDER"), QString::fromStdString(folder.string()));
        env.insert(QStringLiteral("KALMORA_SLOW_FSYNC_FAIL_SWITCH"), QString::fromStdString(failsWhile.string()));
    };
    return options;
}

// The program's options with the full disk preloaded: the home's data and state folders are full
// while `full` exists.
inline RunOptions OnAFullHome(const ProgramHome& home, const std::filesystem::path& full, RunOptions options = {}) {
    const std::string folders = home.DataFolder().string() + ":" + home.CrashFile().parent_path().string();
    options.environment = [folders, full, before = options.environment](QProcessEnvironment& env) {
        if (before) before(env);
        detail::Preload(env, KALMORA_FULL_DISK);
        env.insert(QStringLiteral("KALMORA_FULL_DISK_FOLDERS"), QString::fromStdString(folders));
        env.insert(QStringLiteral("KALMORA_FULL_DISK_SWITCH"), QString::fromStdString(full.string()));
    };
    return options;
}

// A file system of its own (a tmpfs of 4 MiB) mounted over the home's ~/.local, which holds its
// data and state folders, or over its state folder only (`stateOnly`), for the object's life.
class SmallFileSystem {
public:
    explicit SmallFileSystem(const ProgramHome& home, bool stateOnly = false)
        : at_(stateOnly ? home.state : home.home / ".local") {
        std::filesystem::create_directories(at_);
        mounted_ = ::mount("tmpfs", at_.c_str(), "tmpfs", 0, "size=4m,mode=0755") == 0;
        if (mounted_) std::filesystem::create_directories(home.data), std::filesystem::create_directories(home.state);
    }
    ~SmallFileSystem() {
        if (mounted_) ::umount2(at_.c_str(), MNT_DETACH);
    }
    bool Mounted() const { return mounted_; }
    // Fills it up to `left` bytes.
    bool FillBut(std::size_t left) {
        const int fd = ::open(filler().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0) return false;
        const std::string chunk(65536, 'x');
        off_t size = 0;
        for (;;) {
            const ssize_t n = ::write(fd, chunk.data(), chunk.size());
            if (n <= 0) break;
            size += n;
        }
        const bool ok = errno == ENOSPC && ::ftruncate(fd, size - static_cast<off_t>(left)) == 0;
        ::close(fd);
        struct statvfs st {};
        return ok && ::statvfs(at_.c_str(), &st) == 0 && st.f_bavail * st.f_frsize == left;
    }
    void Empty() { std::filesystem::remove(filler()); }

private:
    std::filesystem::path filler() const { return at_ / "filler"; }
    std::filesystem::path at_;
    bool mounted_ = false;
};

} // namespace kalmora::test
