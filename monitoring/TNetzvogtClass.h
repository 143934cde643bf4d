#pragma once
// The router-control program Netzvogt as a source of the monitor hub. The program publishes its
// state in a shared-memory block of 275 bytes (online flag, address bytes, connection name) and
// marks that it runs with a second block; both are only read here, never created, and only when
// the user or root made them (another local user could publish a connection of its own making).

#include <memory>
#include <string>

#include "monitoring/MonitorSources.h"

namespace kalmora {

class TMyTimer32;

inline constexpr int kRouterBlockSize = 275;
inline constexpr int kRouterMaxAddressBytes = 13;
inline constexpr int kRouterNameOffset = 15;
inline constexpr int kRouterNameLength = 260;

// What one read of the block gives.
struct RouterBlock {
    bool Online = false;
    std::string Address; // the address bytes as decimal numbers joined by "."
    std::string Name;
};
// Reads a block; false when it is shorter than 275 bytes. The address count is clamped to 13
// and the name read within its 260 bytes, terminated or not.
bool ReadRouterBlock(const unsigned char* data, std::size_t size, RouterBlock& out);

class TNetzvogtClass : public IRouterSource {
public:
    // The keys of the state block and of the presence marker; tests give keys of their own.
    explicit TNetzvogtClass(std::string stateKey = "nvtmpwGTPzp1KEP.tmp", std::string presenceKey = "ot_Netzvogt32");
    ~TNetzvogtClass() override;

    bool IsPresent() override;
    bool Active() override { return active_; }
    void SetActive(bool value) override;
    std::string ConnectionName() override { return Name; }
    std::string Address() override { return Addr; }

    // One poll; the timer calls it every 5000 ms on the main thread.
    void Poll();
    TMyTimer32& Timer() { return *timer_; }

    bool Online = false;
    std::string Addr, Name;

private:
    bool active_ = false;
    std::string stateKey_, presenceKey_;
    std::unique_ptr<TMyTimer32> timer_;
};

} // namespace kalmora
