#pragma once
// The modem lines of a serial device, read without touching the port: the device is opened
// read-only and never written or configured; the lines come from ioctl queries (TIOCMGET for
// DCD, RI, DSR, CTS, RTS and DTR, TIOCSERGETLSR for the transmitter, TIOCINQ for received data).
//
// Port numbers: COM1..COM4 are /dev/ttyS0..3; the USB and ACM adapters and the stable names in
// /dev/serial/by-id follow as ports 5, 6, ... in the order of SerialDevices().

#include <string>
#include <vector>

namespace kalmora {

struct SerialLineSet {
    bool dcd = false, ri = false, dsr = false, cts = false, rts = false, dtr = false;
    bool rxd = false;     // received data waiting
    bool txEmpty = true;  // the transmitter is empty
};

// Where the monitor reads the lines; tests hand in scripted line sets.
class ISerialLineReader {
public:
    virtual ~ISerialLineReader() = default;
    // Opens the device for reading; false with a German reason.
    virtual bool Open(const std::string& device, std::string& error) = 0;
    // Reads the lines of the open device; false with a German reason.
    virtual bool Read(SerialLineSet& lines, std::string& error) = 0;
    virtual void Close() = 0;
};

// The tty reader of the program.
class TtyLineReader : public ISerialLineReader {
public:
    ~TtyLineReader() override;
    bool Open(const std::string& device, std::string& error) override;
    bool Read(SerialLineSet& lines, std::string& error) override;
    void Close() override;

private:
    int fd_ = -1;
};

// The adapters beyond COM1..COM4 below `devRoot`: ttyUSB*, ttyACM* and serial/by-id/*, sorted.
std::vector<std::string> SerialDevices(const std::string& devRoot = "/dev");
// The device of a port number (1..4: ttyS0..3; 5...: SerialDevices()); empty when there is none.
std::string SerialDeviceOf(int port, const std::string& devRoot = "/dev");
// The German text of an errno value for the messages.
std::string SerialErrorText(int error);

} // namespace kalmora
