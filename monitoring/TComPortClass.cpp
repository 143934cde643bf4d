/*
 * Polls the modem lines of a serial port and reports carrier and ring to its callbacks. A timer
 * tick reads the lines once and tells a ring, the start of a connection and an unchanged or ended
 * one apart. A ring pauses the polling and is read again before it is reported. A failed open or
 * read switches the monitor off through fail.
 */
#include "monitoring/TComPortClass.h"

#include <QObject>
#include <QTimer>

namespace kalmora {

namespace {
constexpr int kRingRecheckMs = 600;
}

TComPortClass::TComPortClass(std::unique_ptr<ISerialLineReader> reader, Scheduler scheduler)
    : reader_(reader ? std::move(reader) : std::make_unique<TtyLineReader>()),
      scheduler_(std::move(scheduler)),
      guard_(std::make_unique<QObject>()),
      timer_(std::make_unique<TMyTimer32>()),
      alive_(std::make_shared<bool>(true)) {
    // The guard is the context of the single shot, so a pending recheck is dropped when this
    // object is destroyed. A scheduler passed in has no such tie, which is why Tick also gives its
    // callback a weak pointer to alive_.
    if (!scheduler_) {
        QObject* guard = guard_.get();
        scheduler_ = [guard](int ms, std::function<void()> then) { QTimer::singleShot(ms, guard, std::move(then)); };
    }
    timer_->SetInterval(interval_);
    timer_->SetPriority(tpTimeCritical);
    timer_->SetOnTimer([this](TMyTimer32*) { Tick(); });
}

TComPortClass::~TComPortClass() {
    *alive_ = false;
    timer_->SetEnabled(false);
    reader_->Close();
}

std::string TComPortClass::portName() const {
    const std::string name = port_ >= 1 && port_ <= 4 ? "COM " + std::to_string(port_) : "Port " + std::to_string(port_);
    return name + " (" + device_ + ")";
}

void TComPortClass::SetActive(bool value) {
    if (value && !open_) {
        std::string error;
        if (!reader_->Open(device_, error)) return fail(error);
        open_ = true;
    }
    if (!value && open_) {
        reader_->Close();
        open_ = false;
    }
    if (value) timer_->SetInterval(interval_);
    active_ = value;
    waitingForRing_ = false;
    timer_->SetEnabled(value);
}

void TComPortClass::SetInterval(std::uint32_t ms) {
    if (ms == interval_) return;
    const bool was = active_;
    timer_->SetEnabled(false);
    interval_ = ms;
    timer_->SetInterval(ms);
    timer_->SetEnabled(was);
}

void TComPortClass::SetPriority(TThreadPriority priority) {
    if (priority == timer_->GetPriority()) return;
    const bool was = active_;
    timer_->SetEnabled(false);
    timer_->SetPriority(priority);
    timer_->SetEnabled(was);
}

void TComPortClass::SetPort(int port, std::string device, std::uint16_t baseAddress) {
    const bool was = active_;
    if (was) SetActive(false);
    port_ = port;
    device_ = std::move(device);
    baseAddress_ = baseAddress;
    // Forgetting the old carrier makes one that is already up on the new port count as the start
    // of a connection.
    lastCarrier_ = false;
    if (was) SetActive(true);
}

bool TComPortClass::Probe(const std::string& device) {
    if (open_ && device == device_) return true;
    TtyLineReader probe;
    std::string error;
    return probe.Open(device, error);
}

// The state is reset before the callback, so the handler finds the monitor off and the port
// closed.
void TComPortClass::fail(const std::string& reason) {
    timer_->SetEnabled(false);
    if (open_) reader_->Close();
    open_ = false;
    active_ = false;
    waitingForRing_ = false;
    if (OnFailure)
        OnFailure("Die serielle Schnittstelle " + portName() + " kann nicht überwacht werden: " + reason +
                  "\rDie Überwachung der COM-Schnittstelle wurde ausgeschaltet.");
}

bool TComPortClass::readLines(bool& carrier, bool& ring) {
    SerialLineSet lines;
    std::string error;
    if (!reader_->Read(lines, error)) {
        fail(error);
        return false;
    }
    carrier = lines.dcd;
    ring = lines.ri;
    leds_.Ring = lines.ri;
    leds_.DCD = lines.dcd;
    leds_.CTS = lines.cts;
    leds_.DSR = lines.dsr;
    leds_.RTS = lines.rts;
    leds_.DTR = lines.dtr;
    leds_.RxD = lines.rxd;
    leds_.TxD = !lines.txEmpty; // lit while the transmitter has data
    if (OnLeds) OnLeds(leds_);
    return true;
}

void TComPortClass::report(bool carrier, bool ring) {
    // Stored before the callback: OnStatus may wait for the user while ticks go on, and with the
    // old value the next tick would report the same start again.
    lastCarrier_ = carrier;
    if (OnStatus) OnStatus(carrier, ring);
}

void TComPortClass::Tick() {
    // SetInterval and SetPriority turn the timer back on even during a ring wait, so that wait has
    // to be tested here.
    if (!active_ || waitingForRing_) return;
    timer_->SetEnabled(false);
    bool carrier = false, ring = false;
    if (!readLines(carrier, ring)) return;
    // If carrier and ring first appear in the same poll, lastCarrier_ is still false and no
    // carrier is reported; the start is found once the ring line drops.
    if (ring && carrier) {
        // A call knocking during a connection: the connection goes on as it was.
        report(lastCarrier_, false);
    } else if (ring) {
        waitingForRing_ = true;
        std::weak_ptr<bool> alive = alive_;
        scheduler_(kRingRecheckMs, [this, alive] {
            if (alive.expired()) return;
            ringRecheck();
        });
        return;
    } else if (carrier && !lastCarrier_) {
        // The start of a connection. Its report opens the new-connection wizard, which waits for
        // the user: the poll goes on meanwhile, so the end of the connection is seen when it comes.
        timer_->SetEnabled(active_);
        timer_->ReleaseTick();
        const std::weak_ptr<bool> alive = alive_;
        report(carrier, false);
        if (alive.expired()) return; // the report ended the monitor
    } else {
        report(carrier, false);
    }
    timer_->SetEnabled(active_);
}

// A ring counts only if the line is on again or still on after 600 ms. The report gives no
// carrier, which also resets lastCarrier_, so a carrier that came up meanwhile is taken as a new
// start by a later tick without ring.
void TComPortClass::ringRecheck() {
    if (!waitingForRing_) return; // switched off meanwhile
    waitingForRing_ = false;
    bool carrier = false, ring = false;
    if (!readLines(carrier, ring)) return;
    if (ring && OnRing) OnRing();
    report(false, ring);
    timer_->SetEnabled(active_);
}

} // namespace kalmora
