/*
 * Finds serial devices, opens one and samples its line states on request. A port number becomes a
 * path through SerialDeviceOf, which consults SerialDevices for numbers from 5 up; Open takes that
 * path, and each Read then queries the descriptor kept in fd_. Failures come back as false plus a
 * German text made from errno, so Read needs a successful Open first and Close ends the use.
 */
#include "monitoring/SerialLines.h"

#include <fcntl.h>
#include <linux/serial.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>

namespace kalmora {

TtyLineReader::~TtyLineReader() { Close(); }

bool TtyLineReader::Open(const std::string& device, std::string& error) {
    // Lets go of an earlier descriptor first, so reopening leaks none and a failed open leaves the
    // reader closed.
    Close();
    // Read-only, no controlling terminal, no wait for the carrier: the port stays as it is.
    fd_ = ::open(device.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) {
        error = SerialErrorText(errno);
        return false;
    }
    return true;
}

bool TtyLineReader::Read(SerialLineSet& lines, std::string& error) {
    if (fd_ < 0) {
        error = "Die Schnittstelle ist nicht geöffnet.";
        return false;
    }
    int bits = 0;
    // This query decides success: when it fails, lines keeps its old values and the descriptor
    // stays open.
    if (::ioctl(fd_, TIOCMGET, &bits) != 0) {
        error = SerialErrorText(errno);
        return false;
    }
    lines.dcd = (bits & TIOCM_CD) != 0;
    lines.ri = (bits & TIOCM_RI) != 0;
    lines.dsr = (bits & TIOCM_DSR) != 0;
    lines.cts = (bits & TIOCM_CTS) != 0;
    lines.rts = (bits & TIOCM_RTS) != 0;
    lines.dtr = (bits & TIOCM_DTR) != 0;
    // Adapters without these two queries (USB) show neither lamp lit.
    unsigned int lsr = 0;
    lines.txEmpty = ::ioctl(fd_, TIOCSERGETLSR, &lsr) != 0 || (lsr & TIOCSER_TEMT) != 0;
    int waiting = 0;
    lines.rxd = ::ioctl(fd_, TIOCINQ, &waiting) == 0 && waiting > 0;
    return true;
}

void TtyLineReader::Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

std::vector<std::string> SerialDevices(const std::string& devRoot) {
    namespace fs = std::filesystem;
    std::vector<std::string> found;
    std::error_code ec;
    // With ec, a folder that cannot be opened yields an empty loop instead of an exception.
    for (const auto& entry : fs::directory_iterator(devRoot, ec)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("ttyUSB", 0) == 0 || name.rfind("ttyACM", 0) == 0) found.push_back(entry.path().string());
    }
    std::vector<std::string> byId;
    for (const auto& entry : fs::directory_iterator(fs::path(devRoot) / "serial" / "by-id", ec))
        byId.push_back(entry.path().string());
    // Sorting is textual, so ttyACM0 precedes ttyUSB0 and ttyUSB10 precedes ttyUSB2. Both lists
    // are sorted apart to keep the by-id names last; an adapter can appear in each.
    std::sort(found.begin(), found.end());
    std::sort(byId.begin(), byId.end());
    found.insert(found.end(), byId.begin(), byId.end());
    return found;
}

std::string SerialDeviceOf(int port, const std::string& devRoot) {
    // Built without looking at the disk: port 3 gives ttyS2 even if absent, and Open reports it.
    if (port >= 1 && port <= 4) return devRoot + "/ttyS" + std::to_string(port - 1);
    if (port < 5) return {};
    const auto extra = SerialDevices(devRoot);
    // The list is read afresh on each call: with ttyUSB0 and one by-id name, port 5 is index 0,
    // port 6 index 1, and port 7 gives an empty string.
    const auto index = static_cast<std::size_t>(port - 5);
    return index < extra.size() ? extra[index] : std::string();
}

std::string SerialErrorText(int error) {
    switch (error) {
    case ENOENT:
    case ENXIO:
    case ENODEV:
        return "Das Gerät ist nicht vorhanden.";
    case EACCES:
    case EPERM:
        return "Der Zugriff wurde verweigert (Gruppe \"dialout\"?).";
    case EBUSY:
        return "Das Gerät wird von einer anderen Anwendung genutzt.";
    case EIO:
        return "Ein-/Ausgabefehler des Geräts.";
    case ENOTTY:
    case EINVAL:
        return "Das Gerät ist keine serielle Schnittstelle.";
    case EAGAIN:
        return "Das Gerät ist gerade gesperrt.";
    case EOPNOTSUPP:
        return "Das Gerät unterstützt diese Abfrage nicht.";
    case ETIMEDOUT:
        return "Das Gerät hat nicht rechtzeitig geantwortet.";
    case EISDIR:
        return "An Stelle des Geräts steht ein Ordner.";
    default:
        return "Systemfehler " + std::to_string(error) + ".";
    }
}

} // namespace kalmora
