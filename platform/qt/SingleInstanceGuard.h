#pragma once
// Only one instance of the program runs per user: the kernel's lock (flock) on the file
// "Kalmora32.lock" in the runtime folder "$XDG_RUNTIME_DIR/kalmora" (0700), held as long as the
// process lives. It goes with the process however it ends (a kill included): the next start takes
// it, whatever process number either run had.
// A second instance tells the user (unless "/MAKRO" was given), sends the running one a restore
// request over its request socket and ends. "/MULTI" takes no lock at all.

#include <QString>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kalmora {

class IMessages;

inline constexpr const char* kInstanceName = "Kalmora32";
inline constexpr const char* kAlreadyRunningMessage = "Kalmora läuft bereits! Nutzen Sie die vorhandene Instanz.";

// Whether one argument, upper-cased, equals "/MULTI" or "/MAKRO".
bool HasMultiSwitch(const std::vector<std::string>& args);
bool HasMakroSwitch(const std::vector<std::string>& args);

// The runtime folder (paths::runtimeDir: "$XDG_RUNTIME_DIR/kalmora", else "run" in the state
// folder), the same at every start; throws std::runtime_error when it cannot be the user's.
QString RuntimeFolder();

class SingleInstanceGuard {
public:
    // Sends the restore request; the default is SendRestoreRequest with a short wait.
    using RestoreSender = std::function<bool(const QString& socketPath)>;

    SingleInstanceGuard(QString runtimeFolder, std::vector<std::string> args);
    ~SingleInstanceGuard();

    void setRestoreSender(RestoreSender sender) { sender_ = std::move(sender); }

    // Decides; returns true when this process may go on (first instance, or "/MULTI").
    // A second instance shows its message through `messages` (null: none) and sends the request.
    bool decide(IMessages* messages);

    bool anotherInstance() const { return another_; }
    bool holdsLock() const { return holds_; }
    // The lock file could not be opened as the user's own file (told through `messages`).
    bool failed() const { return failed_; }
    QString socketPath() const;
    QString lockPath() const;

private:
    QString folder_;
    std::vector<std::string> args_;
    int fd_ = -1; // the locked file, open while the process lives
    RestoreSender sender_;
    bool another_ = false;
    bool holds_ = false;
    bool failed_ = false;
};

} // namespace kalmora
