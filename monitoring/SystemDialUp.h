#pragma once
// Finds the system's dial-up service when the program starts: NetworkManager on the system bus
// when it answers, else pppd's links and peers; null when neither is there.

#include <QDBusConnection>

#include <memory>

#include "monitoring/DialUpService.h"
#include "monitoring/TPppdDialUp.h"

namespace kalmora {

class IProcessLauncher;

// NetworkManager on `bus` when it answers, else pppd under `roots`; null when neither serves.
std::unique_ptr<IDialUpService> OpenDialUp(const QDBusConnection& bus, const PppdRoots& roots,
                                           IProcessLauncher* launcher);
// The same on the system bus and the system's folders.
std::unique_ptr<IDialUpService> OpenSystemDialUp(IProcessLauncher* launcher);

} // namespace kalmora
