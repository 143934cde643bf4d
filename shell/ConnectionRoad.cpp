/*
 * Reads the metering flag from the shared main state and leaves the crash file's removal to the
 * keeper.
 */
#include "shell/ConnectionRoad.h"

#include "shell/MainState.h"

namespace kalmora {

ConnectionRoad::ConnectionRoad(ShellContext& ctx) : ctx_(ctx), keeper_(file_) {}

bool ConnectionRoad::Metering() const { return ctx_.state.Metering; }

void ConnectionRoad::DeleteCrashFileAtEnd() { keeper_.DeleteUnlessHeld(); }

} // namespace kalmora
