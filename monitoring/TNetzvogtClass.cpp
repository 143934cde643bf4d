#include "monitoring/TNetzvogtClass.h"

#include "monitoring/PeerText.h"
#include "platform/qt/QtText.h"
#include "platform/qt/TMyTimer32.h"

#include <QFile>
#include <QSharedMemory>

#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>

namespace kalmora {

namespace {

// Whether an attached block was made by, and belongs to, the user or root: any local user may
// make a block of that name and publish a connection of its own making. Qt keeps the block as a
// System V segment whose key it derives from its native key's file (ftok, 'Q').
bool OwnOrRootBlock(const QSharedMemory& block) {
    const key_t key = ::ftok(QFile::encodeName(block.nativeKey()).constData(), 'Q');
    const int id = key == -1 ? -1 : ::shmget(key, 0, 0);
    shmid_ds ds{};
    if (id < 0 || ::shmctl(id, IPC_STAT, &ds) != 0) return false;
    auto trusted = [](uid_t uid) { return uid == ::getuid() || uid == 0; };
    return trusted(ds.shm_perm.uid) && trusted(ds.shm_perm.cuid);
}

} // namespace

bool ReadRouterBlock(const unsigned char* data, std::size_t size, RouterBlock& out) {
    out = {};
    if (data == nullptr || size < static_cast<std::size_t>(kRouterBlockSize)) return false;
    out.Online = data[0] != 0;
    const int count = std::min<int>(data[1], kRouterMaxAddressBytes);
    for (int i = 0; i < count; ++i) {
        if (i > 0) out.Address += '.';
        out.Address += std::to_string(data[2 + i]);
    }
    const char* name = reinterpret_cast<const char*>(data + kRouterNameOffset);
    std::size_t n = 0;
    while (n < static_cast<std::size_t>(kRouterNameLength) && name[n] != '\0') ++n;
    out.Name = CleanPeerText(std::string(name, n), kRouterNameLength); // UTF-8, else Windows-1252
    return true;
}

TNetzvogtClass::TNetzvogtClass(std::string stateKey, std::string presenceKey)
    : stateKey_(std::move(stateKey)), presenceKey_(std::move(presenceKey)), timer_(std::make_unique<TMyTimer32>()) {
    timer_->SetEnabled(false);
    timer_->SetPriority(tpNormal);
    timer_->SetInterval(5000);
    timer_->SetOnTimer([this](TMyTimer32*) { Poll(); });
}

TNetzvogtClass::~TNetzvogtClass() {
    active_ = false;
    timer_->SetEnabled(false);
    Online = false;
}

bool TNetzvogtClass::IsPresent() {
    // Attaching never creates the block.
    QSharedMemory marker(toQ(presenceKey_));
    if (!marker.attach(QSharedMemory::ReadOnly)) return false;
    const bool own = OwnOrRootBlock(marker);
    marker.detach();
    return own;
}

void TNetzvogtClass::SetActive(bool value) {
    if (value == active_) return;
    active_ = value;
    if (!value && Online) {
        Online = false;
        if (OnDisconnect) OnDisconnect();
    }
    if (value)
        Poll();
    else
        timer_->SetEnabled(false);
}

void TNetzvogtClass::Poll() {
    timer_->SetEnabled(false);
    if (!active_) return;
    RouterBlock block;
    bool read = false;
    {
        QSharedMemory mapping(toQ(stateKey_));
        if (mapping.attach(QSharedMemory::ReadOnly)) {
            // The router program is the only writer; a torn read is corrected by the next poll.
            // Another user's block reads as none.
            read = OwnOrRootBlock(mapping) && ReadRouterBlock(static_cast<const unsigned char*>(mapping.constData()),
                                   static_cast<std::size_t>(mapping.size()), block);
            mapping.detach();
        }
    }
    const bool onlineNow = read && block.Online && !block.Address.empty();
    if (read) Name = block.Name;
    if (Online && !onlineNow) {
        Online = false;
        if (OnDisconnect) OnDisconnect();
    } else if (!Online && onlineNow) {
        Addr = block.Address;
        Online = true;
        if (OnConnect) OnConnect();
    }
    timer_->SetEnabled(active_);
}

} // namespace kalmora
