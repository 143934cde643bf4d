#include "platform/qt/SingleInstanceGuard.h"

#include <QLockFile>

#include <cstdlib>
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

SingleInstanceGuard::~SingleInstanceGuard() = default;

QString SingleInstanceGuard::socketPath() const { return folder_ + QStringLiteral("/ipc"); }
QString SingleInstanceGuard::lockPath() const { return folder_ + QStringLiteral("/") + kInstanceName + ".lock"; }

bool SingleInstanceGuard::decide(IMessages* messages) {
    another_ = false;
    if (HasMultiSwitch(args_)) return true;
    // Without a private runtime folder there is no lock to share; the program still runs.
    if (folder_.isEmpty()) return true;
    lock_ = std::make_unique<QLockFile>(lockPath());
    lock_->setStaleLockTime(0); // a lock whose process is gone is stale, however young
    if (lock_->tryLock(0)) {
        holds_ = true;
        paths::makePrivate(lockPath().toStdString()); // Qt makes it as the umask says
        return true;
    }
    another_ = true;
    if (HasMakroSwitch(args_)) return false;
    if (messages) messages->ProgMsgBox(kAlreadyRunningMessage, "", mkFehler, mbOK);
    if (sender_) sender_(socketPath());
    return false;
}

} // namespace kalmora
