#pragma once
// A private temporary folder for one benchmark run, removed with everything in it at the end.
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace kalmora::bench {

struct TempFolder {
    std::filesystem::path root;
    TempFolder() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "kalmora-bench-XXXXXX").string();
        root = ::mkdtemp(tmpl.data());
    }
    ~TempFolder() {
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
};

} // namespace kalmora::bench
