#pragma once
// The modem lines of a serial device as a test sets them: the serial-port monitor reads the
// carrier and the ring the test holds, whichever device it opens.

#include <memory>
#include <string>

#include "monitoring/SerialLines.h"

namespace kalmora::test {

// What the lines show now; shared between the test and the reader the program owns.
struct ModemLineState {
    bool carrier = false, ring = false;
    std::string opened; // the device opened last
};

class FakeModemLines : public ISerialLineReader {
public:
    explicit FakeModemLines(std::shared_ptr<ModemLineState> state) : state_(std::move(state)) {}
    bool Open(const std::string& device, std::string&) override {
        state_->opened = device;
        return true;
    }
    bool Read(SerialLineSet& lines, std::string&) override {
        lines = {};
        lines.dcd = state_->carrier;
        lines.ri = state_->ring;
        return true;
    }
    void Close() override {}

private:
    std::shared_ptr<ModemLineState> state_;
};

} // namespace kalmora::test
