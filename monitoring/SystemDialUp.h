#pragma once
// Finds the system's dial-up service when the program starts: NetworkManager on the system bus
// when it answers, else pppd's links and peers; null when neither is there.

#include <memory>

#include "monitoring/DialUpService.h"

namespace kalmora {

class IProcessLauncher;

std::unique_ptr<IDialUpService> OpenSystemDialUp(IProcessLauncher* launcher);

} // namespace kalmora
