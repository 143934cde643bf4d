#pragma once
// The road of a connection through the main window: its start, the metering tick and its end
// arrive here. Today it owns the crash-recovery file and its keeper; the metering itself is
// added with the connection start and end.

#include <memory>

#include "engine/CrashFile.h"
#include "shell/ShellContext.h"

namespace kalmora {

class ConnectionRoad {
public:
    explicit ConnectionRoad(ShellContext& ctx);

    CrashFileKeeper& Keeper() { return keeper_; }
    bool Metering() const;
    // After the message loop: the crash-recovery file goes unless it holds an unstored connection.
    void DeleteCrashFileAtEnd();

private:
    ShellContext& ctx_;
    CrashRecoveryFile file_;
    CrashFileKeeper keeper_;
};

} // namespace kalmora
