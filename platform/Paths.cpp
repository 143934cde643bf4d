#include "platform/Paths.h"

#include "platform/Clock.h"
#include "platform/DataFolderGuard.h"
#include "platform/NameCase.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <grp.h>
#include <map>
#include <mutex>
#include <pwd.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

#ifndef KALMORA_SOURCE_RESOURCES
#define KALMORA_SOURCE_RESOURCES ""
#endif

namespace kalmora::paths {

namespace {

std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

fs::path envDirOr(const char* name, const fs::path& fallback) {
    std::string v = env(name);
    if (!v.empty() && fs::path(v).is_absolute()) return fs::path(v);
    return fallback;
}

fs::path executableDir() {
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::path() : exe.parent_path();
}

} // namespace

fs::path homeDir() {
    std::string h = env("HOME");
    if (!h.empty()) return h;
    if (const passwd* pw = getpwuid(getuid())) return pw->pw_dir;
    return "/tmp";
}

namespace {

std::string quoted(const fs::path& p) {
    return "„" + p.string() + "“";
}

std::string ownerName(uid_t uid) {
    if (const passwd* pw = ::getpwuid(uid)) return pw->pw_name;
    return std::to_string(uid);
}

// The rights a folder gives its group in the program's files there: none, unless the folder lets
// its group in further than everyone else (a folder the user shares with the group on purpose; a
// folder everyone may enter, or write as /tmp, shares nothing with a group): read where the group
// may enter, read and write where it may write too. What others may is never given.
mode_t groupShareOf(const struct stat& dir) {
    const mode_t group = (dir.st_mode >> 3) & 07, others = dir.st_mode & 07;
    if (!S_ISDIR(dir.st_mode) || !(group & 01) || (group & ~others) == 0) return 0;
    return (group & 02) ? 060 : 040;
}

bool folderStat(const fs::path& dir, struct stat& st) { return ::stat(dir.empty() ? "." : dir.c_str(), &st) == 0; }


} // namespace

unsigned groupShare(const fs::path& dir) {
    struct stat st{};
    return folderStat(dir, st) ? groupShareOf(st) : 0;
}

namespace {

// The mode of a file of the user's in `dir`: the owner's rights as they are, the group's what the
// folder shares with it, nothing for others.
mode_t ownFileMode(mode_t now, const fs::path& dir) { return (now & 0700) | groupShare(dir); }

bool inGroup(gid_t gid) {
    if (::getegid() == gid) return true;
    const int n = ::getgroups(0, nullptr);
    std::vector<gid_t> groups(static_cast<std::size_t>(std::max(n, 0)));
    const int got = n > 0 ? ::getgroups(n, groups.data()) : 0;
    return std::find(groups.begin(), groups.begin() + std::max(got, 0), gid) != groups.begin() + std::max(got, 0);
}

// Whether a regular file of another user in `dir` is one the user may use: the folder is shared
// with its group (groupShareOf), the user owns it or is in that group, and the file belongs to the
// group. Another user's file anywhere else is refused (planted where others may write).
bool sharedGroupFile(const struct stat& file, const fs::path& dir) {
    struct stat d{};
    return S_ISREG(file.st_mode) && folderStat(dir, d) && groupShareOf(d) != 0 && file.st_gid == d.st_gid &&
           (d.st_uid == ::getuid() || inGroup(d.st_gid));
}

// A new file in `dir` belongs to the folder's group where the folder shares with its group (a
// folder without set-group-id gives it the user's own group otherwise); the change may fail
// where the user is not in that group, and the file then stays the user's alone.
void joinFolderGroup(int fd, const fs::path& dir) {
    struct stat d{}, f{};
    if (folderStat(dir, d) && groupShareOf(d) != 0 && ::fstat(fd, &f) == 0 && f.st_gid != d.st_gid)
        (void)::fchown(fd, static_cast<uid_t>(-1), d.st_gid);
}

} // namespace

bool ensurePrivateDir(const fs::path& dir, std::string* error) {
    auto fail = [error](std::string why) {
        if (error) *error = std::move(why);
        return false;
    };
    std::error_code ec;
    if (dir.has_parent_path()) fs::create_directories(dir.parent_path(), ec);
    ::mkdir(dir.c_str(), PrivateFolderMode);
    struct stat st{};
    if (::lstat(dir.c_str(), &st) != 0)
        return fail("Der Ordner " + quoted(dir) + " kann nicht angelegt werden.");
    fs::path real = dir;
    if (S_ISLNK(st.st_mode)) {
        // A link the user made (a dotfile manager's) leads to a folder of the user's.
        if (st.st_uid != ::getuid())
            return fail(quoted(dir) + " ist eine Verknüpfung des Benutzers " + ownerName(st.st_uid) + ".");
        real = fs::canonical(dir, ec);
        if (ec || ::lstat(real.c_str(), &st) != 0)
            return fail(quoted(dir) + " verweist auf keinen vorhandenen Ordner.");
    }
    const std::string named = real == dir ? "Der Ordner " + quoted(dir)
                                          : quoted(dir) + " verweist auf den Ordner " + quoted(real) + ", er";
    if (!S_ISDIR(st.st_mode)) return fail(quoted(real) + " ist kein Ordner.");
    if (st.st_uid != ::getuid()) return fail(named + " gehört dem Benutzer " + ownerName(st.st_uid) + ".");
    // Too open: group and other lose their rights; nothing is added (a read-only folder stays so).
    if ((st.st_mode & 077) != 0 && !makePrivate(real))
        return fail("Der Ordner " + quoted(real) + " kann nicht geschützt werden.");
    return true;
}

bool createPrivateFolder(const fs::path& dir) {
    fs::path d = dir;
    while (d.has_parent_path() && d.filename().empty() && d != d.root_path()) d = d.parent_path(); // "x/" is "x"
    // Nothing is made anew in, or at the name of, a held data folder that is not in its place.
    if (dataFolderRefuses(d, true)) return false;
    std::error_code ec;
    if (fs::is_directory(d, ec)) return true;
    if (d.has_parent_path()) fs::create_directories(d.parent_path(), ec);
    ::mkdir(d.c_str(), PrivateFolderMode);
    return fs::is_directory(d, ec);
}

fs::path configDir() {
    const fs::path dir =
        envDirOr("KALMORA_CONFIG_DIR", envDirOr("XDG_CONFIG_HOME", homeDir() / ".config") / "kalmora");
    std::string err;
    if (!ensurePrivateDir(dir, &err))
        throw std::runtime_error(
            "Der Konfigurationsordner kann nicht verwendet werden: " + err +
            " Kalmora speichert seine Einstellungen nur in einem eigenen Ordner und wird "
            "nicht gestartet.");
    return dir;
}

fs::path programDir() {
    std::string v = env("KALMORA_PROGRAM_DIR");
    if (!v.empty()) return v;
    fs::path exe = executableDir();
    std::error_code ec;
    if (!exe.empty()) {
        fs::path installed = exe.parent_path() / "share" / "kalmora";
        if (fs::is_directory(installed, ec)) return installed;
    }
    return fs::path(KALMORA_SOURCE_RESOURCES);
}

fs::path appDataDir() { return envDirOr("XDG_DATA_HOME", homeDir() / ".local" / "share"); }

fs::path defaultDataDir() { return appDataDir() / "Kalmora"; }

fs::path stateDir() {
    fs::path dir = envDirOr("XDG_STATE_HOME", homeDir() / ".local" / "state") / "kalmora";
    std::string err;
    if (!ensurePrivateDir(dir, &err)) throw std::runtime_error(err);
    return dir;
}

fs::path runtimeDir() {
    const std::string rt = env("XDG_RUNTIME_DIR");
    if (!rt.empty() && ensurePrivateDir(fs::path(rt) / "kalmora")) return fs::path(rt) / "kalmora";
    // The same folder at every start: the lock and the request socket of every instance meet there.
    const fs::path dir = stateDir() / "run";
    std::string err;
    if (!ensurePrivateDir(dir, &err)) throw std::runtime_error(err);
    return dir;
}

bool equalsNoCase(std::string_view a, std::string_view b) { return names::equalNoCase(a, b); }

std::optional<fs::path> findFileNoCase(const fs::path& dir, std::string_view name) {
    // Nothing is looked for in a held data folder that is not in its place.
    if (dataFolderRefuses(dir, false)) return std::nullopt;
    std::error_code ec;
    fs::path exact = dir / std::string(name);
    if (fs::exists(exact, ec)) return exact;
    // Several spellings may exist; take the first by name so that runs are repeatable.
    std::vector<fs::path> hits;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
        if (equalsNoCase(it->path().filename().string(), name)) hits.push_back(it->path());
    if (hits.empty()) return std::nullopt;
    std::sort(hits.begin(), hits.end());
    return hits.front();
}

fs::path resolveNoCase(const fs::path& dir, std::string_view name) {
    if (auto p = findFileNoCase(dir, name)) return *p;
    return dir / std::string(name);
}

namespace {

// What is left to read of an open file; nullopt on a read error or for a folder. Closes `fd`.
std::optional<std::string> readAndClose(int fd) {
    std::optional<std::string> result;
    struct stat st{};
    if (::fstat(fd, &st) == 0 && !S_ISDIR(st.st_mode)) {
        std::string data;
        char buf[65536];
        for (;;) {
            ssize_t n = ::read(fd, buf, sizeof buf);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) break; // a read error is no (shorter) content
            if (n == 0) {
                result = std::move(data);
                break;
            }
            data.append(buf, static_cast<std::size_t>(n));
        }
    }
    ::close(fd);
    return result;
}

} // namespace

namespace {

// The replacements staged and not finished yet, by target: their number and their bytes.
struct StagedFiles {
    std::mutex mutex;
    std::uint64_t last = 0;
    std::map<std::string, std::pair<std::uint64_t, std::optional<std::string>>> byTarget;
};
StagedFiles& staged() {
    // Never destroyed: a disk's thread that did not answer within the end's bound still finds it.
    static StagedFiles& files = *new StagedFiles;
    return files;
}

// The bytes a staged replacement of `file` gives it, while it has not been finished.
std::optional<std::string> stagedBytes(const fs::path& file) {
    StagedFiles& s = staged();
    std::lock_guard lock(s.mutex);
    if (s.byTarget.empty()) return std::nullopt;
    const std::optional<fs::path> target = writeTarget(file);
    if (!target) return std::nullopt;
    const auto at = s.byTarget.find(target->string());
    if (at == s.byTarget.end()) return std::nullopt;
    return at->second.second;
}

} // namespace

std::optional<std::string> readFile(const fs::path& file) {
    if (dataFolderRefuses(file, false)) return std::nullopt;
    if (auto bytes = stagedBytes(file)) return bytes;
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    return readAndClose(fd);
}

std::optional<std::string> readOwnFile(const fs::path& file) {
    if (dataFolderRefuses(file, false)) return std::nullopt;
    if (auto bytes = stagedBytes(file)) return bytes;
    const int fd = openOwnFile(file, O_RDONLY);
    if (fd < 0) {
        errno = -fd; // the cause, for the caller
        return std::nullopt;
    }
    return readAndClose(fd);
}

namespace {

// Creates a new file named `prefix` and six unique characters in `dir` (mkstemp); returns
// its open descriptor and sets `created`, or returns -1.
int createUniqueFile(const fs::path& dir, std::string_view prefix, fs::path& created) {
    std::string tmpl = (dir / (std::string(prefix) + "XXXXXX")).string();
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    int fd = ::mkostemp(buf.data(), O_CLOEXEC);
    if (fd >= 0) created = fs::path(buf.data());
    return fd;
}

} // namespace

fs::path makeUniqueFile(const fs::path& dir, std::string_view prefix) {
    fs::path created;
    int fd = createUniqueFile(dir, prefix, created);
    if (fd < 0) return {};
    ::close(fd);
    return created;
}

bool writeAll(int fd, std::string_view data) {
    const char* p = data.data();
    std::size_t left = data.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    return true;
}

bool copyAll(int in, int out) {
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(in, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        if (!writeAll(out, std::string_view(buf, static_cast<std::size_t>(n)))) return false;
    }
}

bool syncFolder(const fs::path& dir) {
    int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd < 0) return true; // nothing to flush here: what was renamed into it says so itself
    const bool flushed = ::fsync(dfd) == 0 ||
                         // A file system that does not flush folders has nothing more to give.
                         errno == EINVAL || errno == ENOTSUP || errno == EOPNOTSUPP || errno == EROFS;
    const int err = errno;
    ::close(dfd);
    errno = err;
    return flushed;
}

unsigned currentUmask() {
    // Linux reports the umask in /proc/self/status; changing it to read it would race with
    // other threads creating files.
    if (auto status = readFile("/proc/self/status")) {
        const auto at = status->find("\nUmask:");
        if (at != std::string::npos) {
            const char* p = status->c_str() + at + 7;
            char* end = nullptr;
            const unsigned long v = std::strtoul(p, &end, 8);
            if (end != p) return static_cast<unsigned>(v & 0777);
        }
    }
    const mode_t old = ::umask(022);
    ::umask(old);
    return static_cast<unsigned>(old & 0777);
}

std::optional<fs::path> writeTarget(const fs::path& file, std::string* why) {
    auto refuse = [why](std::string reason) -> std::optional<fs::path> {
        if (why) *why = std::move(reason);
        return std::nullopt;
    };
    struct stat st {};
    if (::lstat(file.c_str(), &st) != 0) return file;
    if (S_ISREG(st.st_mode)) {
        // Another user's file may have been planted where others may write (a 1777 folder) to
        // read what is written into it; only a folder shared with the group lends its files.
        if (st.st_uid == ::getuid() || sharedGroupFile(st, file.parent_path())) return file;
        return refuse("sie gehört dem Benutzer " + ownerName(st.st_uid));
    }
    if (S_ISDIR(st.st_mode)) return refuse("an ihrer Stelle steht ein Ordner");
    if (!S_ISLNK(st.st_mode)) return refuse("sie ist keine gewöhnliche Datei");
    // A link planted by someone else is never followed, wherever it leads.
    if (st.st_uid != ::getuid())
        return refuse("sie ist eine Verknüpfung des Benutzers " + ownerName(st.st_uid));
    std::error_code ec;
    const fs::path target = fs::canonical(file, ec);
    if (ec)
        return refuse("sie verweist auf " + quoted(fs::read_symlink(file, ec)) + ", das nicht vorhanden ist");
    struct stat t {};
    if (::stat(target.c_str(), &t) != 0 || !S_ISREG(t.st_mode))
        return refuse("sie verweist auf " + quoted(target) + ", keine gewöhnliche Datei");
    if (t.st_uid != ::getuid())
        return refuse("sie verweist auf " + quoted(target) + ", eine Datei des Benutzers " +
                      ownerName(t.st_uid));
    struct stat d {};
    if (::stat(target.parent_path().c_str(), &d) != 0 || d.st_uid != ::getuid())
        return refuse("sie verweist in den Ordner " + quoted(target.parent_path()) + " des Benutzers " +
                      ownerName(d.st_uid));
    return target;
}

std::string refusalText(const fs::path& file, const std::string& why) {
    return "Die Datei " + quoted(file) + " wird nicht verwendet: " + why +
           ". Kalmora liest und schreibt nur eigene Dateien (in einem mit der Gruppe geteilten Ordner auch die "
           "der Gruppe), über eine eigene Verknüpfung auch in einem anderen eigenen Ordner.";
}

namespace {

// The error of a write refused at `file` (writeTarget): a link, or something that is no file.
int refusedError(const fs::path& file) {
    struct stat st {};
    if (::lstat(file.c_str(), &st) != 0) return EINVAL;
    return S_ISLNK(st.st_mode) ? ELOOP : S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
}

} // namespace

namespace {

struct LostGroups {
    std::mutex mutex;
    std::vector<LostGroup> files;
};

LostGroups& lostGroups() {
    // Never destroyed: a disk's thread that outlives the end of main() may still note one.
    static LostGroups& lost = *new LostGroups;
    return lost;
}

// A file that replaces `file` keeps its group (a folder shared with the group stays readable to
// it); a new one with rights for the group, in a folder shared with it, joins the folder's group.
// One that cannot keep it (the user is not in that group) is noted, so that the user learns that
// the group has lost the file.
void keepGroup(int fd, const fs::path& file, unsigned mode) {
    struct stat old {}, now {};
    if (::lstat(file.c_str(), &old) == 0 && S_ISREG(old.st_mode)) {
        if (::fstat(fd, &now) == 0 && now.st_gid != old.st_gid &&
            ::fchown(fd, static_cast<uid_t>(-1), old.st_gid) != 0) {
            const int cause = errno;
            LostGroups& lost = lostGroups();
            std::lock_guard lock(lost.mutex);
            lost.files.push_back({file, static_cast<unsigned>(old.st_gid), cause});
        }
    } else if ((mode & 070) != 0) {
        joinFolderGroup(fd, file.parent_path());
    }
}

} // namespace

std::vector<LostGroup> takeLostGroups() {
    LostGroups& lost = lostGroups();
    std::lock_guard lock(lost.mutex);
    return std::exchange(lost.files, {});
}

std::string lostGroupText(const LostGroup& lost) {
    const group* g = ::getgrgid(static_cast<gid_t>(lost.group));
    const std::string name = g ? std::string(g->gr_name) : std::to_string(lost.group);
    const std::string why = lost.cause == EPERM || lost.cause == EACCES
                                ? "der Benutzer " + ownerName(::getuid()) + " gehört nicht zu dieser Gruppe"
                                : writeFailureReason(lost.cause);
    return "Die Datei " + quoted(lost.file) + " gehört nicht mehr der Gruppe „" + name +
           "“: Kalmora hat sie neu geschrieben und konnte sie der Gruppe nicht wieder geben, denn " + why +
           ". Die Mitglieder der Gruppe können die Datei nicht mehr lesen, bis der Verwalter des Rechners sie ihr "
           "wieder gibt.";
}

bool prepareReplacement(const fs::path& temp, const fs::path& file) {
    if (dataFolderRefuses(file, true)) return false;
    const int fd = ::open(temp.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    const unsigned mode = replacementMode(file, PrivateFileMode);
    keepGroup(fd, file, mode);
    const bool ok = ::fchmod(fd, mode) == 0;
    ::close(fd);
    return ok;
}

unsigned replacementMode(const fs::path& file, unsigned mode, ModeRule rule) {
    if (rule == ModeRule::Exact) return mode & 07777;
    struct stat st{};
    const bool isPrivate = (mode & 077) == 0;
    // A link at the name lends nothing: a replacement through it goes to its target (writeTarget).
    if (::lstat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode))
        return isPrivate ? ownFileMode(st.st_mode, file.parent_path()) : st.st_mode & 07777;
    // The group's share of a folder shared with it does not depend on the umask.
    return (mode & 0777 & ~currentUmask()) | (isPrivate ? groupShare(file.parent_path()) : 0);
}

namespace {

// Writes the temporary of a replacement of `file`, not flushed; false (errno set) when it could
// not be written.
bool writeTemporary(const fs::path& file, const std::function<bool(int fd)>& fill, unsigned mode, ModeRule rule,
                    fs::path& target, fs::path& temp) {
    if (dataFolderRefuses(file, true)) return false;
    const std::optional<fs::path> to = writeTarget(file);
    if (!to) {
        errno = refusedError(file);
        return false;
    }
    target = *to;
    const fs::path dir = target.parent_path().empty() ? fs::path(".") : target.parent_path();
    const unsigned finalMode = replacementMode(target, mode, rule);
    const int fd = createUniqueFile(dir, temporaryPrefix(target.filename().string()), temp);
    if (fd < 0) return false;
    if (rule == ModeRule::Keep) keepGroup(fd, target, finalMode);
    bool ok = ::fchmod(fd, finalMode) == 0 && fill(fd);
    int err = ok ? 0 : errno; // the failed step's, for the caller
    if (::close(fd) != 0 && ok) {
        ok = false;
        err = errno;
    }
    if (ok) return true;
    ::unlink(temp.c_str());
    errno = err;
    return false;
}

// Flushes a written temporary; false (errno set) when it could not be.
bool flushTemporary(const fs::path& temp) {
    const int fd = ::open(temp.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    const bool ok = fd >= 0 && ::fsync(fd) == 0;
    const int err = errno;
    if (fd >= 0) ::close(fd);
    errno = err;
    return ok;
}

// Flushes the temporary and renames it over the target; false (errno set) when a step failed,
// the temporary gone.
bool putInPlace(const fs::path& temp, const fs::path& target) {
    const bool ok = flushTemporary(temp);
    int err = errno;
    if (ok && ::rename(temp.c_str(), target.c_str()) == 0) return true;
    if (ok) err = errno;
    ::unlink(temp.c_str());
    errno = err;
    return false;
}

fs::path folderOf(const fs::path& target) {
    return target.parent_path().empty() ? fs::path(".") : target.parent_path();
}

} // namespace

bool replaceFileAtomic(const fs::path& file, const std::function<bool(int fd)>& fill, unsigned mode, ModeRule rule) {
    fs::path target, temp;
    if (!writeTemporary(file, fill, mode, rule, target, temp)) return false;
    {
        // A replacement staged earlier and not finished yet is needless now.
        StagedFiles& s = staged();
        std::lock_guard lock(s.mutex);
        s.byTarget.erase(target.string());
    }
    if (!putInPlace(temp, target)) return false;
    syncFolder(folderOf(target));
    return true;
}

std::optional<StagedReplacement> stageReplacement(const fs::path& file, std::optional<std::string> bytes,
                                                  const std::function<bool(int fd)>& fill, unsigned mode,
                                                  ModeRule rule) {
    StagedReplacement r;
    const auto write = fill ? fill : [&bytes](int fd) { return writeAll(fd, bytes.value_or(std::string())); };
    if (!writeTemporary(file, write, mode, rule, r.target, r.temp)) return std::nullopt;
    StagedFiles& s = staged();
    std::lock_guard lock(s.mutex);
    r.number = ++s.last;
    s.byTarget[r.target.string()] = {r.number, std::move(bytes)};
    return r;
}

bool finishReplacement(const StagedReplacement& r, const std::function<void()>& inPlace) {
    if (dataFolderRefuses(r.target, true)) {
        // Its folder is not in its place: nothing is renamed into what stands there now, and the
        // file no longer reads as staged. The temporary stays where it was written (the sweep of
        // interrupted writes takes it from the folder once it is back).
        StagedFiles& s = staged();
        std::lock_guard lock(s.mutex);
        const auto at = s.byTarget.find(r.target.string());
        if (at != s.byTarget.end() && at->second.first == r.number) s.byTarget.erase(at);
        errno = ENOENT;
        return false;
    }
    // Flushed outside the lock: a read of the file meanwhile gives the staged bytes at once.
    const bool flushed = flushTemporary(r.temp);
    int err = errno;
    StagedFiles& s = staged();
    {
        std::lock_guard lock(s.mutex);
        const auto at = s.byTarget.find(r.target.string());
        if (at == s.byTarget.end() || at->second.first != r.number) {
            // Replaced again meanwhile: this one is needless.
            ::unlink(r.temp.c_str());
            if (inPlace) inPlace();
            return true;
        }
        s.byTarget.erase(at);
        if (flushed && ::rename(r.temp.c_str(), r.target.c_str()) == 0) {
            err = 0;
        } else {
            if (flushed) err = errno;
            ::unlink(r.temp.c_str());
        }
    }
    if (err != 0) {
        errno = err;
        return false;
    }
    if (inPlace) inPlace();
    // In place, but a power cut may still take it: the state after in place is not reached.
    return syncFolder(folderOf(r.target));
}

bool writeFileAtomic(const fs::path& file, std::string_view data, unsigned mode, ModeRule rule) {
    return replaceFileAtomic(file, [data](int fd) { return writeAll(fd, data); }, mode, rule);
}

bool copyFileReplacing(const fs::path& from, const fs::path& to, unsigned mode, ModeRule rule) {
    if (dataFolderRefuses(from, false) || dataFolderRefuses(to, true)) return false;
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return false;
    struct stat st{};
    bool ok = ::fstat(in, &st) == 0 && S_ISREG(st.st_mode);
    ok = ok && replaceFileAtomic(to, [in](int out) { return copyAll(in, out); }, mode, rule);
    ::close(in);
    return ok;
}

std::optional<StagedReplacement> stageCopy(const fs::path& from, const fs::path& to) {
    if (dataFolderRefuses(from, false) || dataFolderRefuses(to, true)) return std::nullopt;
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return std::nullopt;
    struct stat st{};
    std::optional<StagedReplacement> staged;
    if (::fstat(in, &st) == 0 && S_ISREG(st.st_mode))
        staged = stageReplacement(to, std::nullopt, [in](int out) { return copyAll(in, out); });
    const int err = errno;
    ::close(in);
    errno = err;
    return staged;
}

int openOwnFile(const fs::path& file, int flags) {
    if (dataFolderRefuses(file, (flags & O_ACCMODE) != O_RDONLY || (flags & (O_CREAT | O_TRUNC)) != 0)) return -ENOENT;
    const std::optional<fs::path> target = writeTarget(file);
    if (!target) return -refusedError(file);
    const fs::path dir = target->parent_path();
    // Not blocking: a FIFO planted at the name is refused below instead of waiting for a writer.
    // A file that is not there is created exclusively, so that only a file made here joins the
    // group of a shared folder.
    const int base = flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    bool created = false;
    int fd = -1;
    for (int attempt = 0; attempt < 8 && fd < 0; ++attempt) {
        fd = ::open(target->c_str(), base & ~(O_CREAT | O_EXCL), PrivateFileMode);
        if (fd >= 0 || errno != ENOENT || !(flags & O_CREAT)) break;
        fd = ::open(target->c_str(), base | O_EXCL, PrivateFileMode);
        created = fd >= 0;
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) return -errno;
    struct stat st{};
    // The file is the user's, or one of the group of a shared folder (checked again on the open
    // file: the name may have changed since writeTarget looked).
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
        (st.st_uid != ::getuid() && (*target != file || !sharedGroupFile(st, dir)))) {
        ::close(fd);
        return S_ISDIR(st.st_mode) ? -EISDIR : -EINVAL;
    }
    if (created) joinFolderGroup(fd, dir);
    if ((created || (flags & O_ACCMODE) != O_RDONLY) && st.st_uid == ::getuid()) {
        const mode_t wanted = ownFileMode(st.st_mode, dir);
        if (wanted != (st.st_mode & 07777)) ::fchmod(fd, wanted);
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

std::FILE* openOwnStream(const fs::path& file, bool append) {
    const int fd = openOwnFile(file, O_WRONLY | O_CREAT | (append ? O_APPEND : O_TRUNC));
    if (fd < 0) {
        errno = -fd;
        return nullptr;
    }
    std::FILE* f = ::fdopen(fd, append ? "ab" : "wb");
    if (!f) ::close(fd);
    return f;
}

namespace {

// Gives the file or folder that `path` names itself the mode `change` makes of its mode; never
// the target of a link (the name is opened with O_PATH and the mode changed through /proc).
// False for a link or anything else, for what is not the user's, or when the change fails.
template <class Change>
bool changeModeNoFollow(const fs::path& path, Change change) {
    if (dataFolderRefuses(path, true)) return false;
    const int fd = ::open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st{};
    bool ok = ::fstat(fd, &st) == 0 && (S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)) && st.st_uid == ::getuid();
    if (ok) {
        const mode_t now = st.st_mode & 07777;
        const mode_t wanted = change(now);
        if (wanted != now) ok = ::chmod(("/proc/self/fd/" + std::to_string(fd)).c_str(), wanted) == 0;
    }
    ::close(fd);
    return ok;
}

} // namespace

bool makeOwnerWritable(const fs::path& file) {
    if (dataFolderRefuses(file, false)) return true; // nothing there to change
    struct stat st{};
    if (::lstat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || (st.st_mode & S_IWUSR)) return true;
    return changeModeNoFollow(file, [](mode_t m) { return static_cast<mode_t>(m | S_IWUSR); });
}

bool makePrivate(const fs::path& path) {
    return changeModeNoFollow(path, [](mode_t m) { return static_cast<mode_t>(m & ~077u); });
}

bool makeOwnFolderPrivate(const fs::path& dir) {
    return changeModeNoFollow(dir, [](mode_t m) {
        struct stat as{};
        as.st_mode = S_IFDIR | m;
        return static_cast<mode_t>(m & (groupShareOf(as) != 0 ? ~07u : ~077u));
    });
}

bool makeOwnFilePrivate(const fs::path& file) {
    const fs::path dir = file.parent_path();
    return changeModeNoFollow(file, [&dir](mode_t m) { return ownFileMode(m, dir); });
}

std::string writeFailureReason(int err) {
    switch (err) {
    case EACCES:
    case EPERM: return "keine Berechtigung zum Schreiben in diesem Ordner";
    case EROFS: return "der Datenträger ist schreibgeschützt";
    case ENOSPC:
    case EDQUOT: return "auf dem Datenträger ist kein Platz mehr frei";
    case EFBIG: return "die Datei würde größer, als der Datenträger erlaubt";
    case EISDIR: return "an Stelle der Datei steht ein Ordner";
    case ENOENT:
    case ENOTDIR: return "der Ordner ist nicht vorhanden";
    case ENAMETOOLONG: return "der Name ist zu lang";
    case ETIMEDOUT: return "der Datenträger hat nicht rechtzeitig geantwortet";
    case EMFILE:
    case ENFILE: return "zu viele geöffnete Dateien";
    case EEXIST: return "es gibt schon zu viele Dateien dieses Namens";
    case EAGAIN: return "ein anderes Programm hielt die Datei zu lange gesperrt";
    case ELOOP: return "an ihrer Stelle steht eine Verknüpfung, der Kalmora nicht folgt";
    // What a network drive or a file system of a program (FUSE) answers.
    case ESTALE: return "die Datei auf dem Netzlaufwerk ist nicht mehr gültig";
    case ENOTCONN: return "das Laufwerk ist nicht mehr verbunden";
    case EINVAL: return "das Laufwerk weist diesen Zugriff auf die Datei als ungültig zurück";
    case ENOLCK: return "die Datei kann auf diesem Laufwerk nicht gesperrt werden";
    case EOPNOTSUPP: return "das Laufwerk unterstützt diesen Zugriff auf die Datei nicht";
    case ENXIO: return "das Gerät der Datei ist nicht erreichbar";
    case EOVERFLOW: return "die Datei ist zu groß, um sie zu lesen";
    default: return "Systemfehler " + std::to_string(err) + " (" + std::strerror(err) + ")";
    }
}

std::string writeFailureReason(const fs::path& file, int err) {
    std::string why;
    // A replacement's temporary gone before it was put in its place (another program removed
    // it): the folder is there, only the new content is not.
    std::error_code ec;
    if (err == ENOENT && !file.empty() && fs::is_directory(folderOf(file), ec))
        return "die neue Fassung von „" + file.filename().string() +
               "“ war verschwunden, bevor Kalmora sie an ihre Stelle setzen konnte";
    if (!file.empty() && !writeTarget(file, &why))
        return "die Datei " + quoted(file) + " wird nicht verwendet, denn " + why +
               " (Kalmora schreibt nur eigene Dateien: entfernen Sie, was an ihrer Stelle steht)";
    return writeFailureReason(err);
}

std::string openFailureText(const fs::path& file, int err) {
    const std::string named = "Fehler beim Öffnen von " + file.string();
    switch (err) {
    case EBUSY:
    case ETXTBSY:
    case EAGAIN: return named + ". Greift gerade eine andere Anwendung darauf zu?";
    case EACCES:
    case EPERM: return named + ": keine Berechtigung für diese Datei.";
    case EISDIR: return named + ": an ihrer Stelle steht ein Ordner.";
    case ELOOP: return named + ": sie ist eine Verknüpfung, die nicht verfolgt wird.";
    case EMFILE:
    case ENFILE: return named + ": zu viele geöffnete Dateien.";
    case EIO: return named + ": der Datenträger meldet einen Lesefehler.";
    default: return named + ": " + writeFailureReason(err) + ".";
    }
}

std::string whyUnusable(const fs::path& file, bool execute) {
    const std::string named = "„" + file.string() + "“";
    std::error_code ec;
    const fs::file_status st = fs::status(file, ec);
    if (!fs::exists(st)) return "Die Datei " + named + " ist nicht vorhanden.";
    if (fs::is_directory(st)) return named + " ist ein Ordner, keine Datei.";
    if (::access(file.c_str(), R_OK) != 0) return "Die Datei " + named + " darf nicht gelesen werden.";
    if (execute && ::access(file.c_str(), X_OK) != 0) return "Die Datei " + named + " ist nicht ausführbar.";
    return {};
}

fs::path asidePath(const fs::path& file) {
    const LocalDateTime t = clock().now();
    char stamp[40];
    std::snprintf(stamp, sizeof stamp, "%04d%02d%02d-%02d%02d%02d", t.year, t.month, t.day, t.hour, t.minute, t.second);
    std::error_code ec;
    fs::path aside;
    for (int n = 0;; ++n) {
        aside = file;
        aside += std::string(".defekt-") + stamp + (n ? "-" + std::to_string(n) : "");
        if (!fs::exists(aside, ec) || n >= 1000) return aside;
    }
}

fs::path copyAside(const fs::path& file) {
    if (dataFolderRefuses(file, true)) return {};
    for (int attempt = 0; attempt < 3; ++attempt) {
        const fs::path aside = asidePath(file);
        if (copyToNewFile(file, aside)) return aside;
        if (errno != EEXIST) return {};
    }
    return {};
}

bool copyToNewFile(const fs::path& from, const fs::path& to) {
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return false;
    struct stat st{};
    int err = 0;
    if (::fstat(in, &st) != 0)
        err = errno;
    else if (!S_ISREG(st.st_mode))
        err = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    const int out =
        err != 0 ? -1 : ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, st.st_mode & 07777);
    if (out < 0) {
        if (err == 0) err = errno;
        ::close(in);
        errno = err;
        return false;
    }
    bool ok = copyAll(in, out) && ::fchmod(out, st.st_mode & 07777) == 0;
    err = errno;
    if (::close(out) != 0 && ok) {
        ok = false;
        err = errno;
    }
    ::close(in);
    if (!ok) ::unlink(to.c_str());
    errno = ok ? 0 : err;
    return ok;
}

std::string temporaryPrefix(std::string_view fileName) { return "." + std::string(fileName) + "."; }

std::optional<std::string> interruptedWriteTarget(std::string_view name) {
    constexpr std::size_t Unique = 6; // the characters mkstemp fills in
    if (name.size() < 1 + 3 + 1 + Unique || name.front() != '.') return std::nullopt;
    const std::string_view unique = name.substr(name.size() - Unique);
    for (char c : unique)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return std::nullopt;
    std::string_view rest = name.substr(1, name.size() - 1 - Unique);
    if (rest.ends_with(".sort-"))
        rest.remove_suffix(6);
    else if (rest.ends_with('.'))
        rest.remove_suffix(1);
    else
        return std::nullopt;
    // The name of the file being written: a base and an extension, no folder.
    const auto dot = rest.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || dot + 1 >= rest.size() || rest.find('/') != std::string_view::npos)
        return std::nullopt;
    return std::string(rest);
}

bool isInterruptedWrite(std::string_view name) { return interruptedWriteTarget(name).has_value(); }

bool untouchedFor(const fs::path& file, std::chrono::seconds age) {
    struct stat st{};
    if (::lstat(file.c_str(), &st) != 0) return false;
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    // A time ahead of the clock (another computer's) counts as just written.
    return now.tv_sec - st.st_mtim.tv_sec >= age.count();
}

int removeInterruptedWrites(const fs::path& dir, const std::function<bool(std::string_view name)>& ours,
                            std::chrono::seconds age) {
    int removed = 0;
    if (dataFolderRefuses(dir, true)) return removed;
    std::error_code ec;
    std::vector<fs::path> found;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code sec;
        if (it->is_symlink(sec) || !it->is_regular_file(sec)) continue;
        const auto target = interruptedWriteTarget(it->path().filename().string());
        if (target && ours(*target) && untouchedFor(it->path(), age)) found.push_back(it->path());
    }
    for (const auto& p : found)
        if (fs::remove(p, ec)) ++removed;
    return removed;
}

} // namespace kalmora::paths
