#include "monitoring/TNetzvogtClass.h"

#include "monitoring/PeerText.h"
#include "platform/qt/QtText.h"
#include "platform/qt/TMyTimer32.h"

#include <QFile>
#include <QSharedMemory>

#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <vector>

namespace kalmora {

namespace {

// The bytes of the router program's block `key`, when there is one made by the user or root: any
// local user may make a block of that name and publish a connection of its own making. Qt keeps
// the block as a System V segment whose key it derives from its native key's file (ftok, 'Q'); the
// segment is read directly, without Qt's attach, whose semaphore another process can hold or a
// process killed while making it can leave taken for good: the window would wait on it forever.
// A torn read (the router program writes meanwhile) is corrected by the next poll.
std::optional<std::vector<unsigned char>> ReadOwnBlock(const std::string& key) {
    const QSharedMemory named(toQ(key)); // names it only: no segment and no semaphore is touched
    const key_t sysvKey = ::ftok(QFile::encodeName(named.nativeKey()).constData(), 'Q');
    const int id = sysvKey == -1 ? -1 : ::shmget(sysvKey, 0, 0);
    shmid_ds ds{};
    if (id < 0 || ::shmctl(id, IPC_STAT, &ds) != 0) return std::nullopt;
    auto trusted = [](uid_t uid) { return uid == ::getuid() || uid == 0; };
    if (!trusted(ds.shm_perm.uid) || !trusted(ds.shm_perm.cuid)) return std::nullopt;
    void* at = ::shmat(id, nullptr, SHM_RDONLY);
    if (at == reinterpret_cast<void*>(-1)) return std::nullopt;
    const auto* bytes = static_cast<const unsigned char*>(at);
    // What a block holds past the router program's fields is never read.
    const std::size_t size = std::min<std::size_t>(ds.shm_segsz, static_cast<std::size_t>(kRouterBlockSize));
    std::vector<unsigned char> copy(bytes, bytes + size);
    ::shmdt(at);
    return copy;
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
    // Looked at, never made.
    return ReadOwnBlock(presenceKey_).has_value();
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
    // The router program is the only writer; another user's block reads as none.
    if (const auto bytes = ReadOwnBlock(stateKey_)) read = ReadRouterBlock(bytes->data(), bytes->size(), block);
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
