#pragma once
// The test's shims preloaded into a program run (LD_PRELOAD): a slow disk whose every flush takes
// longer, and a full home whose data and state folders get no new block while a switch file
// exists.

#include <QProcessEnvironment>
#include <QString>

#include <chrono>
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

} // namespace kalmora::test
