#include "platform/qt/SingleInstanceGuard.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/Paths.h"
#include "platform/SystemServices.h"
#include "platform/qt/LocalRequestServer.h"
#include "platform/qt/QtText.h"

namespace kalmora {

namespace {
bool hasSwitch(const std::vector<std::string>& args, std::string_view wanted) {
    for (const auto& a : args) {
        if (a.size() != wanted.size()) continue;
        bool same = true;
        for (std::size_t i = 0; i < a.size() && same; ++i)
            same = std::toupper(static_cast<unsigned char>(a[i])) == wanted[i];
        if (same) return true;
    }
    return false;
}

} // namespace

bool HasMultiSwitch(const std::vector<std::string>& args) { return hasSwitch(args, "/MULTI"); }
bool HasMakroSwitch(const std::vector<std::string>& args) { return hasSwitch(args, "/MAKRO"); }

QString RuntimeFolder() { return pathToQ(paths::runtimeDir()); }

SingleInstanceGuard::SingleInstanceGuard(QString runtimeFolder, std::vector<std::string> args)
    : folder_(std::move(runtimeFolder)), args_(std::move(args)) {
    sender_ = [](const QString& path) { return SendRestoreRequest(path, 1000); };
}

SingleInstanceGuard::~SingleInstanceGuard() {
    // The file stays: removed, a start that opened it just before would lock a file no later
    // start finds.
    if (fd_ >= 0) ::close(fd_);
}

QString SingleInstanceGuard::socketPath() const { return folder_ + QStringLiteral("/ipc"); }
QString SingleInstanceGuard::lockPath() const { return folder_ + QStringLiteral("/") + kInstanceName + ".lock"; }

bool SingleInstanceGuard::decide(IMessages* messages) {
    another_ = false;
    if (HasMultiSwitch(args_)) return true;
    // Without a private runtime folder there is no lock to share; the program still runs.
    if (folder_.isEmpty()) return true;
    // The lock is the kernel's: it goes with the last descriptor of this process, however the
    // process ends, and nothing in the file decides (a process number says nothing where every
    // run of a sandbox gets the same one). Not inherited by the programs this one starts.
    const std::string path = lockPath().toStdString();
    if (fd_ >= 0) ::close(fd_);
    holds_ = failed_ = false;
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    struct stat st {};
    if (fd_ < 0 || ::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
        const int err = fd_ < 0 ? errno : 0;
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
        // Without the lock a second instance would run beside this one unseen: no start.
        failed_ = true;
        if (messages)
            messages->ProgMsgBox("Die Sperrdatei „" + path + "“ kann nicht angelegt werden: " +
                                     (err != 0 ? paths::writeFailureReason(err)
                                               : std::string("sie ist keine Datei des Benutzers")) +
                                     ". Kalmora wird beendet.",
                                 "", mkFehler, mbOK);
        return false;
    }
    if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) {
        holds_ = true;
        if ((st.st_mode & 0077) != 0) (void)::fchmod(fd_, 0600); // an older run's file, made by its umask
        return true;
    }
    ::close(fd_);
    fd_ = -1;
    another_ = true;
    if (HasMakroSwitch(args_)) return false;
    if (messages) messages->ProgMsgBox(kAlreadyRunningMessage, "", mkFehler, mbOK);
    if (sender_) sender_(socketPath());
    return false;
}

} // namespace kalmora
