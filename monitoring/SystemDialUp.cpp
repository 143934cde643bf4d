#include "monitoring/SystemDialUp.h"

#include "monitoring/TNetworkManagerDialUp.h"
#include "monitoring/TPppdDialUp.h"

namespace kalmora {

std::unique_ptr<IDialUpService> OpenSystemDialUp(IProcessLauncher* launcher) {
    auto nm = std::make_unique<TNetworkManagerDialUp>(QDBusConnection::systemBus(), launcher);
    if (nm->Usable()) return nm;
    auto pppd = std::make_unique<TPppdDialUp>(PppdRoots{}, launcher);
    if (pppd->Usable()) return pppd;
    return nullptr;
}

} // namespace kalmora
