#include "monitoring/SystemDialUp.h"

#include "monitoring/TNetworkManagerDialUp.h"

namespace kalmora {

std::unique_ptr<IDialUpService> OpenDialUp(const QDBusConnection& bus, const PppdRoots& roots,
                                           IProcessLauncher* launcher) {
    auto nm = std::make_unique<TNetworkManagerDialUp>(bus, launcher);
    if (nm->Usable()) return nm;
    auto pppd = std::make_unique<TPppdDialUp>(roots, launcher);
    if (pppd->Usable()) return pppd;
    return nullptr;
}

std::unique_ptr<IDialUpService> OpenSystemDialUp(IProcessLauncher* launcher) {
    return OpenDialUp(QDBusConnection::systemBus(), PppdRoots{}, launcher);
}

} // namespace kalmora
