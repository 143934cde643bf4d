#pragma once
// The serial-port monitor: the modem lines of one serial device, read on every tick of a paced
// timer, reported as carrier and ring. The carrier starts and ends a metered connection (the
// main window); the same reads light the lamps of the modem status window.
//
// The report of a rising carrier may wait for the user (the new-connection wizard): the poll goes
// on meanwhile and reports the carrier of every tick, so the end is seen while it waits.
//
// A ring is checked again 600 ms later (a single-shot wait, the main thread runs on); a ring
// that is still there raises OnRing. A ring together with a carrier keeps the carrier as it was
// on the tick before, so that a call knocking during a modem connection does not end it. A
// device that does not open, or whose lines cannot be read, switches the monitor off and raises
// OnFailure with a German message that names the device.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "monitoring/SerialLines.h"
#include "platform/qt/TMyTimer32.h"

class QObject;

namespace kalmora {

// The eight lamps of the modem status window.
struct ModemLeds {
    bool Ring = false, CTS = false, DSR = false, DCD = false, DTR = false, RTS = false, RxD = false, TxD = false;
    bool operator==(const ModemLeds&) const = default;
};

class TComPortClass {
public:
    // Waits `ms` and then runs `then` (unless the monitor is gone); tests run it at once or later.
    using Scheduler = std::function<void(int ms, std::function<void()> then)>;

    // `reader` empty: the tty reader; `scheduler` empty: a Qt single-shot timer.
    explicit TComPortClass(std::unique_ptr<ISerialLineReader> reader = {}, Scheduler scheduler = {});
    ~TComPortClass();
    TComPortClass(const TComPortClass&) = delete;
    TComPortClass& operator=(const TComPortClass&) = delete;

    // Raised on every tick with the carrier and the ring of that tick.
    std::function<void(bool carrier, bool ring)> OnStatus;
    // A ring still present after the re-check.
    std::function<void()> OnRing;
    // The device failed; the monitor is off already.
    std::function<void(const std::string& message)> OnFailure;
    // The lamps after every read (the modem status window).
    std::function<void(const ModemLeds&)> OnLeds;

    void SetActive(bool value);
    bool Active() const { return active_; }
    void SetInterval(std::uint32_t ms);
    std::uint32_t Interval() const { return interval_; }
    void SetPriority(TThreadPriority priority);

    // The port watched: its number (1..4 COM1..COM4, 5... the adapters), its device and the
    // stored base address (kept for the settings; it selects nothing here).
    void SetPort(int port, std::string device, std::uint16_t baseAddress);
    int PortNumber() const { return port_; }
    const std::string& Device() const { return device_; }
    std::uint16_t BaseAddress() const { return baseAddress_; }

    // One poll (the timer's handler; tests call it directly).
    void Tick();
    const ModemLeds& Leds() const { return leds_; }
    // Whether the device opens for reading (the port counts as present).
    bool Probe(const std::string& device);
    TMyTimer32& Timer() { return *timer_; }

private:
    bool readLines(bool& carrier, bool& ring);
    void fail(const std::string& reason);
    void report(bool carrier, bool ring);
    void ringRecheck();
    std::string portName() const;

    std::unique_ptr<ISerialLineReader> reader_;
    Scheduler scheduler_;
    std::unique_ptr<QObject> guard_;
    std::unique_ptr<TMyTimer32> timer_;
    std::shared_ptr<bool> alive_;
    bool active_ = false, open_ = false, waitingForRing_ = false;
    bool lastCarrier_ = false;
    std::uint32_t interval_ = 1000;
    int port_ = 1;
    std::string device_ = "/dev/ttyS0";
    std::uint16_t baseAddress_ = 0x3F8;
    ModemLeds leds_;
};

} // namespace kalmora
