#pragma once
// A private temporary folder for one benchmark run, removed with everything in it at the end.
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

namespace kalmora::bench {

// A number of a date written with at least two digits ("07"). Formatted, not "0" + a temporary
// text: GCC 12 warns falsely of an oversized copy there when optimising.
inline std::string TwoDigits(long long n) {
    char text[24];
    std::snprintf(text, sizeof text, "%02lld", n);
    return text;
}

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
