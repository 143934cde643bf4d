#pragma once
// A program folder of a test's own: the folder an installed program is run from, holding the
// shipped provider tariffs as every installed one does; the tariff sources are the test's.

#include <filesystem>

namespace kalmora::test {

inline void MakeProgramFolder(const std::filesystem::path& dir) {
    namespace fs = std::filesystem;
    fs::create_directories(dir);
    for (const char* shipped : {"Provider.ini", "UserProv.ini"})
        fs::copy_file(fs::path(KALMORA_SOURCE_RESOURCES) / shipped, dir / shipped, fs::copy_options::overwrite_existing);
}

} // namespace kalmora::test
