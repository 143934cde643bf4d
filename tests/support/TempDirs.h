/*
 * Gives a test its own folder tree, points the environment variables at it and deletes it when the
 * object goes; a helper snapshots a folder so that a test can compare what was written. The object
 * has to exist before the code under test looks up its folders, and outlive its use of them.
 */
#pragma once
// A fresh configuration, data and state folder per test, set through the environment.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <unistd.h>

#include "platform/Paths.h"

namespace kalmora::test {

class TempDirs {
public:
    TempDirs() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "kalmora-test-XXXXXX").string();
        // mkdtemp replaces the X's in this buffer and returns a pointer into it, so the string
        // must be writable and root copies the name.
        char* made = ::mkdtemp(tmpl.data());
        if (!made) throw std::runtime_error("mkdtemp failed");
        root = made;
        config = root / "config";
        data = root / "data";
        state = root / "state";
        runtime = root / "runtime";
        for (auto* d : {&config, &data, &state, &runtime}) std::filesystem::create_directories(*d);
        ::setenv("KALMORA_CONFIG_DIR", config.c_str(), 1);
        ::setenv("XDG_DATA_HOME", data.c_str(), 1);
        ::setenv("XDG_STATE_HOME", state.c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    }
    ~TempDirs() {
        // With the error code, a failed removal doesn't throw out of the destructor.
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
    // A copy's destructor would delete the folders the other object still uses.
    TempDirs(const TempDirs&) = delete;
    TempDirs& operator=(const TempDirs&) = delete;

    std::filesystem::path root, config, data, state, runtime;
};

// The regular files of a folder by name, with their contents.
inline std::map<std::string, std::string> FileContents(const std::filesystem::path& dir) {
    std::map<std::string, std::string> m;
    // A folder that is missing or can't be opened yields an empty map, not an exception.
    // Subfolders are skipped, not descended into.
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(dir, ec))
        if (e.is_regular_file()) m[e.path().filename().string()] = paths::readFile(e.path()).value_or("<unreadable>");
    return m;
}

} // namespace kalmora::test
