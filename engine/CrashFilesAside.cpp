#include "engine/CrashFilesAside.h"

#include "engine/CrashFile.h"
#include "platform/Paths.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <map>
#include <set>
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

namespace {
// Moves `file` under the first free name of the files set aside beside `crashFile`; the cause of
// a failure in `failure` (EEXIST: every name taken).
fs::path setAside(const fs::path& file, const fs::path& crashFile, int& failure) {
    failure = 0;
    std::error_code ec;
    for (int n = 1; n <= kMostSetAside; ++n) {
        const fs::path target = asideName(crashFile, n);
        if (fs::exists(fs::symlink_status(target, ec))) continue;
        // In the private state folder nobody else makes names: the free name stays free.
        fs::rename(file, target, ec);
        failure = ec.value();
        return ec ? fs::path() : target;
    }
    failure = EEXIST;
    return {};
}
} // namespace

fs::path SetCrashFileAside(const fs::path& crashFile, int* failure) {
    if (failure) *failure = 0;
    std::error_code ec;
    if (crashFile.empty() || !fs::is_regular_file(fs::symlink_status(crashFile, ec))) return {};
    int cause = 0;
    fs::path target = setAside(crashFile, crashFile, cause);
    if (failure) *failure = cause;
    return target;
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

namespace {

fs::path runLockFile(const fs::path& crashFile, std::uint64_t run) {
    return crashFile.parent_path() /
           (crashFile.stem().string() + ".run." + std::to_string(run) + ".lock");
}

// Tries the lock of `file` without waiting: the open descriptor while this process holds it,
// -1 when a live run holds it (`live`), or the file cannot be opened.
int tryLock(const fs::path& file, bool& live) {
    live = false;
    // The lock of a file that another start removed (or replaced) between this open and the lock
    // is nobody's: the name is asked again.
    for (int tries = 0; tries < 8; ++tries) {
        const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) return -1;
        bool locked = false;
        while (!(locked = ::flock(fd, LOCK_EX | LOCK_NB) == 0) && errno == EINTR) {
        }
        if (!locked) {
            live = errno == EWOULDBLOCK;
            ::close(fd);
            return -1;
        }
        if (StillAtItsName(fd, file)) return fd;
        ::close(fd);
    }
    return -1;
}

// A run's number, drawn at random.
std::uint64_t drawRun() {
    std::uint64_t n = 0;
    while (n == 0) {
        if (::getrandom(&n, sizeof n, 0) != static_cast<ssize_t>(sizeof n)) n = static_cast<std::uint64_t>(::time(nullptr));
        n %= 1000000000000000ull; // fifteen digits at most
    }
    return n;
}

// This run's number, and the descriptor that holds its lock file (-1: none held).
struct RunMark {
    std::uint64_t run = drawRun();
    int fd = -1;
};
RunMark& ownRunMark() {
    static RunMark mark;
    return mark;
}

} // namespace

std::uint64_t OwnRun(const fs::path& crashFile) {
    RunMark& mark = ownRunMark();
    const std::uint64_t run = mark.run;
    if (mark.fd >= 0 || crashFile.empty()) return run;
    // Locked before it has its name: a start that looks meanwhile never finds it free.
    std::string temp = (crashFile.parent_path() / ".Kalmora.run.XXXXXX").string();
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) return run;
    if (::flock(fd, LOCK_EX) != 0 || ::rename(temp.c_str(), runLockFile(crashFile, run).c_str()) != 0) {
        ::unlink(temp.c_str());
        ::close(fd);
        return run;
    }
    mark.fd = fd; // stays open, and the lock held, while the run lives
    return run;
}

void LetOwnRunGo() {
    RunMark& mark = ownRunMark();
    if (mark.fd < 0) return;
    ::close(mark.fd);
    mark = RunMark{};
}

bool OtherRunAlive(const fs::path& crashFile) {
    if (crashFile.empty()) return false;
    const RunMark& mark = ownRunMark();
    const std::string own = mark.fd >= 0 ? runLockFile(crashFile, mark.run).filename().string() : std::string();
    const std::string head = crashFile.stem().string() + ".run.";
    std::error_code ec;
    for (fs::directory_iterator it(crashFile.parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name == own || !name.starts_with(head) || !name.ends_with(".lock")) continue;
        if (LockedByLiveRun(it->path())) return true;
    }
    return false;
}

bool LockedByLiveRun(const fs::path& file) {
    bool live = false;
    const int fd = tryLock(file, live);
    if (fd >= 0) ::close(fd);
    return live;
}

bool StillAtItsName(int fd, const fs::path& file) {
    struct stat own {}, named {};
    return ::fstat(fd, &own) == 0 && own.st_nlink > 0 && ::lstat(file.c_str(), &named) == 0 &&
           own.st_dev == named.st_dev && own.st_ino == named.st_ino;
}

fs::path HeldCrashFile(const fs::path& crashFile, std::uint64_t run, std::uint64_t n) {
    return crashFile.parent_path() / (crashFile.stem().string() + ".held." + std::to_string(run) + "." +
                                      std::to_string(n) + crashFile.extension().string());
}

HeldFileNotSetAside SetHeldCrashFilesAside(const fs::path& crashFile) {
    HeldFileNotSetAside notAside;
    if (crashFile.empty()) return notAside;
    std::vector<std::pair<std::pair<long, std::uint64_t>, fs::path>> found;
    std::error_code ec;
    for (fs::directory_iterator it(crashFile.parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
        const auto numbers = heldNumbers(crashFile, it->path().filename().string());
        if (numbers && fs::is_regular_file(it->symlink_status(ec))) found.emplace_back(*numbers, it->path());
    }
    std::sort(found.begin(), found.end());
    // Each run's lock tried once: held while its files are set aside, and its file gone after.
    std::map<long, int> gone; // run -> its lock's descriptor (-1: no lock file)
    std::set<long> alive;
    for (const auto& f : found) {
        const long run = f.first.first;
        if (alive.count(run)) continue;
        if (!gone.count(run)) {
            bool live = false;
            const int fd = tryLock(runLockFile(crashFile, static_cast<std::uint64_t>(run)), live);
            if (live) {
                alive.insert(run);
                continue;
            }
            gone[run] = fd;
        }
        // A file whose room was reserved and that holds no connection (emptied, or kept ready
        // for the next one: a zero length in its header) goes.
        const auto bytes = paths::readOwnFile(f.second);
        if (bytes && (bytes->empty() || (*bytes)[0] == '\0')) {
            fs::remove(f.second, ec);
            continue;
        }
        // Set aside as the crash-recovery file is: under the first free number.
        int failure = 0;
        if (setAside(f.second, crashFile, failure).empty() && notAside.error == 0) notAside = {f.second, failure};
    }
    for (const auto& [run, fd] : gone) {
        if (fd < 0) continue;
        // Only the file this run locked: never one put at its name since.
        const fs::path lock = runLockFile(crashFile, static_cast<std::uint64_t>(run));
        if (StillAtItsName(fd, lock)) ::unlink(lock.c_str());
        ::close(fd);
    }
    // The lock files of the other runs that are gone, their files set aside above.
    const std::string head = crashFile.stem().string() + ".run.";
    for (fs::directory_iterator it(crashFile.parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (!name.starts_with(head) || !name.ends_with(".lock")) continue;
        bool live = false;
        if (const int fd = tryLock(it->path(), live); fd >= 0) {
            if (StillAtItsName(fd, it->path())) ::unlink(it->path().c_str());
            ::close(fd);
        }
    }
    return notAside;
}

fs::path ProtectingFileOf(const fs::path& crashFile, std::string_view kind) {
    const std::string name = crashFile.filename().string();
    if (const std::size_t at = name.find(".held."); at != std::string::npos) {
        const fs::path home = crashFile.parent_path() / (name.substr(0, at) + crashFile.extension().string());
        if (heldNumbers(home, name)) return crashFile.parent_path() / (crashFile.stem().string() + "." + std::string(kind));
    }
    return crashFile.parent_path() / ("Kalmora." + std::string(kind));
}

std::vector<fs::path> ProtectingFilesLeft(const fs::path& crashFile, std::string_view kind) {
    if (crashFile.empty()) return {};
    const std::string tail = "." + std::string(kind);
    std::vector<std::pair<std::pair<long, std::uint64_t>, fs::path>> found;
    std::error_code ec;
    for (fs::directory_iterator it(crashFile.parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (!name.ends_with(tail)) continue;
        // Named as a held crash-recovery file is, with the kind for its extension.
        const auto numbers =
            heldNumbers(crashFile, name.substr(0, name.size() - tail.size()) + crashFile.extension().string());
        if (!numbers || !fs::is_regular_file(it->symlink_status(ec))) continue;
        // A run that is alive keeps its own, reserved or not.
        if (LockedByLiveRun(it->path()) ||
            LockedByLiveRun(runLockFile(crashFile, static_cast<std::uint64_t>(numbers->first))))
            continue;
        found.emplace_back(*numbers, it->path());
    }
    std::sort(found.begin(), found.end());
    std::vector<fs::path> out;
    for (auto& f : found) out.push_back(std::move(f.second));
    return out;
}

} // namespace kalmora
