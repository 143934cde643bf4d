/*
 * Registers as a CAPI application, has the controller send it D-channel messages and turns them
 * into ring, connect and disconnect events. SetActive registers, sends the start request and sets
 * up a notifier whose signal calls Drain; Drain hands each message to handle, which decodes it
 * into events that deliver passes to the callbacks. An application ID of zero means not registered
 * and also ends the read loop. Handlers run inside Drain and may switch the trace off from there.
 */
#include "monitoring/TCAPITrace.h"

#include <QSocketNotifier>

#include <cstdio>

#include "monitoring/Capi20Library.h"
#include "platform/Paths.h"
#include "platform/RegistryHive.h"
#include "settings/THelpToolsClass.h"

namespace kalmora {

namespace {

// Registration: one logical connection, 7 data blocks of at most 2048 bytes.
constexpr unsigned kMaxLogicalConnections = 1;
constexpr unsigned kMaxDataBlocks = 7;
constexpr unsigned kMaxDataLength = 2048;
// Messages taken per wake-up; the notifier fires again while more are waiting.
constexpr int kMessagesPerWake = 64;

// Builds the 28 bytes both requests share. The application ID goes in low byte first: 0x0102 gives
// m[2] = 0x02 and m[3] = 0x01. Bytes not set here stay zero, and the tail fills positions 24 to
// 27, the end of the buffer.
std::vector<std::uint8_t> ManufacturerRequest(unsigned applId, std::array<std::uint8_t, 4> tail) {
    std::vector<std::uint8_t> m(28, 0);
    m[0] = 28;
    m[2] = static_cast<std::uint8_t>(applId & 0xFF);
    m[3] = static_cast<std::uint8_t>((applId >> 8) & 0xFF);
    m[4] = 0xFF; // manufacturer
    m[5] = 0x80; // request
    m[8] = 1;    // controller 1
    m[12] = 'A';
    m[13] = 'V';
    m[14] = 'M';
    m[15] = '!';
    m[20] = 1; // function 1 (class 0 at 16)
    std::copy(tail.begin(), tail.end(), m.begin() + 24);
    return m;
}

} // namespace

std::vector<std::uint8_t> TCAPITrace::StartRequest(unsigned applId) {
    return ManufacturerRequest(applId, {0x04, 0x80, 0x0C, 0x00});
}

std::vector<std::uint8_t> TCAPITrace::StopRequest(unsigned applId) {
    return ManufacturerRequest(applId, {0x01, 0x00, 0x0C, 0x00});
}

// The trace is usable only if CAPI reports itself installed and the maker's name contains AVM or
// BERKOM in either letter case. A name that does not match is kept too, since UnusableReason shows
// it.
TCAPITrace::TCAPITrace(CapiTraceServices services) : s_(std::move(services)) {
    if (s_.library && s_.library->ok() && s_.library->IsInstalled() == kCapiNoError) {
        manufacturer_ = s_.library->Manufacturer(0);
        const std::string upper = THelpToolsClass::UpperCaseGerman(manufacturer_);
        installed_ = upper.find("AVM") != std::string::npos || upper.find("BERKOM") != std::string::npos;
    }
}

TCAPITrace::~TCAPITrace() {
    // SetActive already runs stop, so the second call finds no application and returns. Exceptions
    // end here because one leaving a destructor would terminate the program.
    try {
        if (active_) SetActive(false);
        stop();
    } catch (...) {
    }
}

std::string TCAPITrace::UnusableReason() const {
    if (installed_) return {};
    if (!s_.library) return "CAPI ist nicht eingerichtet; die CAPI-Überwachung (Trace) ist nicht verfügbar.";
    if (!s_.library->ok()) return s_.library->error();
    if (manufacturer_.empty())
        return "CAPI ist nicht installiert oder kein ISDN-Controller ist bereit; die CAPI-Überwachung (Trace) ist nicht verfügbar.";
    return "Der CAPI-Controller (" + manufacturer_ +
           ") ist weder von AVM noch von BERKOM; die CAPI-Überwachung (Trace) ist nicht verfügbar.";
}

std::string TCAPITrace::SlotCalledNumber(int callIndex) {
    return callIndex == 1 || callIndex == 2 ? state_.calls.Called(callIndex) : std::string();
}

// Switching on returns no result: callers learn from Active() whether it worked. A step that fails
// undoes the ones before it, down to releasing the application.
void TCAPITrace::SetActive(bool on) {
    if (on == active_ || !installed_) return;
    state_.Clear();
    active_ = on;
    if (!on) {
        stop();
        active_ = false;
        return;
    }
    stop();
    unsigned appl = 0;
    if (s_.library->Register(kMaxLogicalConnections, kMaxDataBlocks, kMaxDataLength, appl) != kCapiNoError ||
        appl == 0) {
        active_ = false;
        return;
    }
    applId_ = appl;
    const int fd = s_.library->FileNo(applId_);
    // Without a descriptor nothing could wake Drain, so the start request is not sent in that
    // case.
    if (fd < 0 || s_.library->PutMessage(applId_, StartRequest(applId_)) != kCapiNoError) {
        s_.library->Release(applId_);
        applId_ = 0;
        active_ = false;
        return;
    }
    openDump();
    notifier_ = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { Drain(); });
}

void TCAPITrace::dropNotifier() {
    if (!notifier_) return;
    notifier_->setEnabled(false);
    // Inside its own signal the notifier may not be deleted at once.
    if (draining_)
        notifier_.release()->deleteLater();
    else
        notifier_.reset();
}

// Stopping: no more reads, the stop request twice, then the application is released.
void TCAPITrace::stop() {
    dropNotifier();
    if (applId_ == 0) return;
    const unsigned appl = applId_;
    // Cleared before the library calls, so that Drain and deliver see the end and a second stop
    // does nothing.
    applId_ = 0;
    s_.library->PutMessage(appl, StopRequest(appl));
    s_.library->PutMessage(appl, StopRequest(appl));
    s_.library->Release(appl);
}

void TCAPITrace::Drain() {
    // A handler may run an event loop of its own in which the notifier fires again; draining_
    // keeps such a nested call from reading messages out of turn.
    if (applId_ == 0 || draining_) return;
    draining_ = true;
    std::vector<std::uint8_t> message;
    for (int i = 0; i < kMessagesPerWake && applId_ != 0; ++i) {
        const unsigned rc = s_.library->GetMessage(applId_, message);
        if (rc == kCapiQueueEmpty) break;
        if (rc != kCapiNoError) {
            char code[8];
            std::snprintf(code, sizeof code, "%04X", rc & 0xFFFF);
            SetActive(false);
            if (OnInfoMessage)
                OnInfoMessage(std::string("[CT] CAPI meldet einen Fehler beim Lesen (0x") + code +
                              "), die Überwachung (Trace) wurde beendet.");
            break;
        }
        handle(message);
    }
    draining_ = false;
}

void TCAPITrace::handle(const std::vector<std::uint8_t>& message) {
    // Only the manufacturer indication carries the trace.
    if (message.size() < 8 || message[4] != 0xFF || message[5] != 0x82) return;
    if (dump_ && dumpFile_) {
        // A record is a two-byte length, low byte first, then the message: 300 bytes are preceded
        // by 0x2C 0x01. Flushing after each record keeps the earlier ones if the program ends
        // abruptly.
        const std::size_t len = message.size();
        const char head[2] = {static_cast<char>(len & 0xFF), static_cast<char>((len >> 8) & 0xFF)};
        std::fwrite(head, 1, 2, dumpFile_.get());
        std::fwrite(message.data(), 1, len, dumpFile_.get());
        std::fflush(dumpFile_.get());
    }
    std::vector<TraceEvent> events;
    // The whole indication is decoded before the first event goes out, so a handler that asks for
    // a called number sees the state after the last event.
    DecodeTraceIndication(state_, message, events);
    deliver(events, true);
}

void TCAPITrace::deliver(const std::vector<TraceEvent>& events, bool onlyWhileActive) {
    for (const TraceEvent& e : events) {
        // A handler that stops the trace ends what this indication still had to say.
        if (onlyWhileActive && applId_ == 0) return;
        switch (e.kind) {
        case TraceEvent::Kind::Info:
            if (OnInfoMessage) OnInfoMessage(e.text);
            break;
        case TraceEvent::Kind::Ring:
            if (OnRing) OnRing(e.caller, e.receiver, e.channels);
            break;
        case TraceEvent::Kind::Connect:
            if (OnConnect) OnConnect(e.info, e.callIndex);
            break;
        case TraceEvent::Kind::Disconnect:
            if (OnDisconnect) OnDisconnect(e.callIndex, e.channels, e.connected);
            break;
        case TraceEvent::Kind::StoreState:
            storeState(e.state);
            break;
        }
    }
}

void TCAPITrace::storeState(const std::array<std::uint8_t, kTraceStateSize>& bytes) {
    // Without a hive the state is simply not stored. The view carries its size, so zero bytes
    // inside the state do not cut it short.
    if (s_.hive == nullptr) return;
    s_.hive->writeValue(RegRoot::CurrentUser, kTraceStateKey, kTraceStateValue, RegType::Binary,
                        std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

void TCAPITrace::SetDump(bool on) {
    // Switching on only sets the flag. The file is opened at the next successful activation, so a
    // trace already running without a dump gets none until it is restarted.
    dump_ = on;
    if (!on) dumpFile_.reset();
}

void TCAPITrace::openDump() {
    // Opened when the trace first runs, not when the switch is read: the data folder is known
    // only once the settings are loaded.
    if (!dump_ || dumpFile_ || !s_.dataFolder) return;
    const std::filesystem::path folder = s_.dataFolder();
    if (folder.empty()) return;
    // Written anew; the user's alone, and never through a link at its name.
    dumpFile_.reset(paths::openOwnStream(folder / kTraceDumpFile, false));
}

void TCAPITrace::Reset() {
    std::vector<TraceEvent> events;
    ResetTrace(state_, events);
    // Delivered even with no application registered, so a reset after the trace has stopped still
    // reaches the handlers.
    deliver(events, false);
}

} // namespace kalmora
