#pragma once
// Files made to look as if nobody had written them for a while: the start sweeps the
// temporaries of interrupted writes only when they are that old (a younger one may be a write
// under way), so a test of "the next start" ages what the interrupted write left.

#include <chrono>
#include <filesystem>

#include "platform/Paths.h"

namespace kalmora::test {

// Older than the sweep's age by a minute.
inline constexpr std::chrono::seconds kOldEnough = paths::InterruptedWriteAge + std::chrono::minutes(1);

// Sets the modification time of `file` to `age` before now.
inline void MakeOld(const std::filesystem::path& file, std::chrono::seconds age = kOldEnough) {
    std::filesystem::last_write_time(file, std::filesystem::file_time_type::clock::now() - age);
}

// Makes every temporary of an interrupted write in `dir` old (not below).
inline void MakeTemporariesOld(const std::filesystem::path& dir) {
    for (const auto& e : std::filesystem::directory_iterator(dir))
        if (paths::isInterruptedWrite(e.path().filename().string())) MakeOld(e.path());
}

} // namespace kalmora::test
