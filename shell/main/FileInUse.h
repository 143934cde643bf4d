#pragma once
// Whether a program file is running: some process of this machine executes it.

#include <filesystem>

namespace kalmora {

// Compares the file with the executable of every process in `procRoot` ("/proc" on Linux);
// false for a file that does not exist.
bool IsFileInUse(const std::filesystem::path& file, const std::filesystem::path& procRoot = "/proc");

} // namespace kalmora
