#pragma once
// The options of a unit test of the shell's controllers: the scripted messages and dialogs, the
// test clock, the shipped resources and the log-on name "tester"; with fake monitors, those
// instead of the system's own. A test sets what else it needs on the result. Tests that check
// the program's road build it from ProgramOptions instead (tests/assembly).

#include "shell/assembly/ShellAssembly.h"

namespace kalmora::test {

inline ShellOptions TestShellOptions(IMessages& messages, IShellDialogs& dialogs, const IClock& clock,
                                     const MonitorSet* fakeMonitors = nullptr) {
    ShellOptions o;
    o.args = {"kalmora"};
    o.messages = &messages;
    o.dialogs = &dialogs;
    o.clock = &clock;
    o.systemMonitors = fakeMonitors == nullptr;
    if (fakeMonitors) o.monitors = *fakeMonitors;
    o.programDir = KALMORA_SOURCE_RESOURCES;
    o.logOnName = "tester";
    return o;
}

} // namespace kalmora::test
