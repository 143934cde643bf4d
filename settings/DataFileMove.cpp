#include "settings/DataFileMove.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/Paths.h"

namespace kalmora::datafiles {

namespace {

bool allDigits(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool startsNoCase(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && paths::equalsNoCase(s.substr(0, prefix.size()), prefix);
}

bool endsNoCase(std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() && paths::equalsNoCase(s.substr(s.size() - suffix.size()), suffix);
}

// Copies `from` (a regular file) into place at `to` atomically, with the same mode.
bool copyIntoPlace(const fs::path& from, const fs::path& to) {
    int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return false;
    struct stat st{};
    if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(in);
        return false;
    }
    bool ok = paths::replaceFileAtomic(
        to,
        [in](int out) {
            char buf[65536];
            for (;;) {
                ssize_t n = ::read(in, buf, sizeof buf);
                if (n < 0 && errno == EINTR) continue;
                if (n < 0) return false;
                if (n == 0) return true;
                if (!paths::writeAll(out, std::string_view(buf, static_cast<std::size_t>(n)))) return false;
            }
        },
        st.st_mode & 07777, paths::ModeRule::Exact);
    ::close(in);
    return ok;
}

enum class Work { Move, DeleteIfEmpty };

struct Item {
    fs::path file;
    Work work;
};

std::uintmax_t sizeOf(const fs::path& p) {
    std::error_code ec;
    auto n = fs::file_size(p, ec);
    return ec ? static_cast<std::uintmax_t>(-1) : n;
}

bool isRegular(const fs::path& p) {
    std::error_code ec;
    return fs::is_regular_file(fs::symlink_status(p, ec));
}

} // namespace

bool isPeriodFileName(std::string_view name) {
    if (name.size() != 11 || !startsNoCase(name, "C") || !endsNoCase(name, ".dat")) return false;
    std::string_view period = name.substr(1, 2), year = name.substr(3, 4);
    if (!allDigits(period) || !allDigits(year)) return false;
    int p = (period[0] - '0') * 10 + (period[1] - '0');
    return p >= 1 && p <= 12 && year != "0000";
}

bool isYearFileName(std::string_view name) {
    if (name.size() != 11 || !startsNoCase(name, "USR") || !endsNoCase(name, ".dat")) return false;
    std::string_view year = name.substr(3, 4);
    return allDigits(year) && year != "0000";
}

bool isTariffFileName(std::string_view name, std::string_view prefix) {
    if (!startsNoCase(name, prefix)) return false;
    std::string_view ext = name.substr(prefix.size());
    if (ext.empty() || ext.size() > 40) return false;
    // ASCII only, whatever the process locale: no byte of a multi-byte character passes.
    return std::all_of(ext.begin(), ext.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    });
}

bool moveFileReplacing(const fs::path& from, const fs::path& to, bool forceCopy) {
    if (!forceCopy) {
        if (::rename(from.c_str(), to.c_str()) == 0) {
            paths::syncFolder(to.parent_path());
            return true;
        }
        if (errno != EXDEV) return false;
    }
    if (!copyIntoPlace(from, to)) return false;
    // The copy is in place and on disk; only now does the original go.
    ::unlink(from.c_str());
    return true;
}

bool sameFolder(const fs::path& a, const fs::path& b) {
    std::error_code ec;
    if (fs::equivalent(a, b, ec) && !ec) return true;
    return fs::weakly_canonical(a, ec).lexically_normal() == fs::weakly_canonical(b, ec).lexically_normal();
}

int moveDataFiles(const fs::path& source, const fs::path& target) {
    static const char* const named[] = {"ConnDef.dat",  "ConnApps.dat", "ConnWarns.dat", "Cats.dat",
                                        "Provider.dat", "Ignore.dat",   "KM-User.dat",   "Connects.log",
                                        "TAPI.log",     "RAS.log",      "CAPI.log",      "COM.log"};
    std::vector<Item> work;
    std::vector<fs::path> listed;
    for (const char* n : named) {
        if (auto p = paths::findFileNoCase(source, n); p && isRegular(*p)) {
            work.push_back({*p, Work::Move});
            listed.push_back(*p);
        }
    }

    std::vector<fs::path> entries;
    std::error_code ec;
    for (fs::directory_iterator it(source, ec), end; !ec && it != end; it.increment(ec))
        if (isRegular(it->path())) entries.push_back(it->path());
    std::sort(entries.begin(), entries.end());
    auto notListed = [&](const fs::path& p) { return std::find(listed.begin(), listed.end(), p) == listed.end(); };

    for (const auto& p : entries)
        if (notListed(p) && isPeriodFileName(p.filename().string()))
            work.push_back({p, sizeOf(p) > 0 ? Work::Move : Work::DeleteIfEmpty});
    for (const auto& p : entries)
        if (notListed(p) && isYearFileName(p.filename().string()))
            work.push_back({p, sizeOf(p) > 0 ? Work::Move : Work::DeleteIfEmpty});
    for (const auto& p : entries)
        if (notListed(p) && isTariffFileName(p.filename().string()) && sizeOf(p) > 0) work.push_back({p, Work::Move});

    int moved = 0;
    for (const auto& item : work) {
        if (item.work == Work::DeleteIfEmpty) {
            if (sizeOf(item.file) == 0) ::unlink(item.file.c_str());
            continue;
        }
        // A file of the same name in another spelling is replaced, not doubled.
        fs::path to = paths::resolveNoCase(target, item.file.filename().string());
        std::error_code dirEc;
        if (fs::is_directory(to, dirEc)) continue;
        if (moveFileReplacing(item.file, to)) ++moved;
    }
    return moved;
}

} // namespace kalmora::datafiles
