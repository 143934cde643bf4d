#include "engine/CrashFilesAside.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>

namespace kalmora {

namespace fs = std::filesystem;

namespace {

constexpr int kMostSetAside = 9999;

fs::path asideName(const fs::path& crashFile, int n) {
    return crashFile.parent_path() /
           (crashFile.stem().string() + "." + std::to_string(n) + crashFile.extension().string());
}

// The number of a name set aside beside `crashFile`, 0 for any other name.
int numberOf(const fs::path& crashFile, const std::string& name) {
    const std::string head = crashFile.stem().string() + ".", tail = crashFile.extension().string();
    if (name.size() <= head.size() + tail.size() || name.compare(0, head.size(), head) != 0 ||
        name.compare(name.size() - tail.size(), tail.size(), tail) != 0)
        return 0;
    const std::string digits = name.substr(head.size(), name.size() - head.size() - tail.size());
    if (digits.empty() || digits.size() > 4 || digits[0] == '0' ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return 0;
    return std::atoi(digits.c_str());
}

// The process and number of a held file's name beside `crashFile`; nothing for any other name.
std::optional<std::pair<long, std::uint64_t>> heldNumbers(const fs::path& crashFile, const std::string& name) {
    const std::string head = crashFile.stem().string() + ".held.", tail = crashFile.extension().string();
    if (name.size() <= head.size() + tail.size() || name.compare(0, head.size(), head) != 0 ||
        name.compare(name.size() - tail.size(), tail.size(), tail) != 0)
        return std::nullopt;
    const std::string middle = name.substr(head.size(), name.size() - head.size() - tail.size());
    const std::size_t dot = middle.find('.');
    const auto digits = [](const std::string& s) {
        return !s.empty() && s.size() <= 18 && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    if (dot == std::string::npos || !digits(middle.substr(0, dot)) || !digits(middle.substr(dot + 1)))
        return std::nullopt;
    return std::make_pair(std::stol(middle.substr(0, dot)), static_cast<std::uint64_t>(std::stoull(middle.substr(dot + 1))));
}

} // namespace

fs::path SetCrashFileAside(const fs::path& crashFile, int* failure) {
    if (failure) *failure = 0;
    std::error_code ec;
    if (crashFile.empty() || !fs::is_regular_file(fs::symlink_status(crashFile, ec))) return {};
    for (int n = 1; n <= kMostSetAside; ++n) {
        const fs::path target = asideName(crashFile, n);
        if (fs::exists(fs::symlink_status(target, ec))) continue;
        // In the private state folder nobody else makes names: the free name stays free.
        fs::rename(crashFile, target, ec);
        if (ec && failure) *failure = ec.value();
        return ec ? fs::path() : target;
    }
    if (failure) *failure = EEXIST;
    return {};
}

std::vector<fs::path> CrashFilesSetAside(const fs::path& crashFile) {
    std::vector<std::pair<int, fs::path>> found;
    std::error_code ec;
    if (crashFile.empty()) return {};
    for (fs::directory_iterator it(crashFile.parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
        const int n = numberOf(crashFile, it->path().filename().string());
        if (n > 0 && fs::is_regular_file(it->symlink_status(ec))) found.emplace_back(n, it->path());
    }
    std::sort(found.begin(), found.end());
    std::vector<fs::path> out;
    for (auto& f : found) out.push_back(std::move(f.second));
    return out;
}

} // namespace kalmora

namespace kalmora {

fs::path HeldCrashFile(const fs::path& crashFile, long process, std::uint64_t n) {
    return crashFile.parent_path() / (crashFile.stem().string() + ".held." + std::to_string(process) + "." +
                                      std::to_string(n) + crashFile.extension().string());
}

void SetHeldCrashFilesAside(const fs::path& crashFile, long ownProcess) {
    if (crashFile.empty()) return;
    std::vector<std::pair<std::pair<long, std::uint64_t>, fs::path>> found;
    std::error_code ec;
    for (fs::directory_iterator it(crashFile.parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
        const auto numbers = heldNumbers(crashFile, it->path().filename().string());
        if (numbers && numbers->first != ownProcess && fs::is_regular_file(it->symlink_status(ec)))
            found.emplace_back(*numbers, it->path());
    }
    std::sort(found.begin(), found.end());
    for (const auto& f : found) {
        // Set aside as the crash-recovery file is: under the first free number.
        for (int n = 1; n <= kMostSetAside; ++n) {
            const fs::path target = asideName(crashFile, n);
            if (fs::exists(fs::symlink_status(target, ec))) continue;
            fs::rename(f.second, target, ec);
            break;
        }
    }
}

} // namespace kalmora
