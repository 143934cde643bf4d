#include "monitoring/Capi20Library.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string_view>
#include <type_traits>

namespace kalmora {

namespace {
constexpr unsigned kNotUsable = 0x10FF;
constexpr std::size_t kManufacturerSize = 64;

// libcapi20 writes its own trace lines ("CapiDebug(): …") to the standard error while it looks
// for a controller, at every start of the program. For the span of such a call the standard error
// goes into a pipe; afterwards what came there is passed on to the real standard error, less the
// library's trace lines, so that a line another thread wrote meanwhile is not lost. The pipe does
// not block: a flood of more than its size in that span loses its tail rather than the program
// hanging on its own pipe.
class LibraryTraceFiltered {
public:
    LibraryTraceFiltered() {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return;
        saved_ = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
        if (saved_ < 0 || ::dup2(fds[1], STDERR_FILENO) < 0) {
            if (saved_ >= 0) ::close(saved_);
            saved_ = -1;
            ::close(fds[0]);
            ::close(fds[1]);
            return;
        }
        ::close(fds[1]);
        read_ = fds[0];
    }
    ~LibraryTraceFiltered() {
        if (saved_ < 0) return;
        ::dup2(saved_, STDERR_FILENO);
        ::close(saved_);
        std::string text;
        char buf[4096];
        for (ssize_t n; (n = ::read(read_, buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(n));
        ::close(read_);
        std::string kept;
        for (std::size_t at = 0; at < text.size();) {
            std::size_t end = text.find('\n', at);
            end = end == std::string::npos ? text.size() : end + 1;
            const std::string_view line(text.data() + at, end - at);
            if (line.find("CapiDebug") == std::string_view::npos) kept.append(line);
            at = end;
        }
        for (std::size_t done = 0; done < kept.size();) {
            const ssize_t n = ::write(STDERR_FILENO, kept.data() + done, kept.size() - done);
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
    }
    LibraryTraceFiltered(const LibraryTraceFiltered&) = delete;
    LibraryTraceFiltered& operator=(const LibraryTraceFiltered&) = delete;

private:
    int saved_ = -1;
    int read_ = -1;
};
} // namespace

Capi20Library::Capi20Library(std::string path) : path_(std::move(path)) {
    handle_ = ::dlopen(path_.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle_ == nullptr) {
        error_ = "Die CAPI-Bibliothek \"" + path_ + "\" ist nicht installiert; die CAPI-Überwachung (Trace) ist nicht verfügbar.";
        return;
    }
    const char* missing = nullptr;
    auto take = [&](auto& fn, const char* name) {
        fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(::dlsym(handle_, name));
        if (fn == nullptr && missing == nullptr) missing = name;
    };
    take(isInstalled_, "capi20_isinstalled");
    take(manufacturer_, "capi20_get_manufacturer");
    take(register_, "capi20_register");
    take(release_, "capi20_release");
    take(putMessage_, "capi20_put_message");
    take(getMessage_, "capi20_get_message");
    take(fileNo_, "capi20_fileno");
    if (missing != nullptr) {
        error_ = "Die CAPI-Bibliothek \"" + path_ + "\" ist unvollständig (" + missing +
                 " fehlt); die CAPI-Überwachung (Trace) ist nicht verfügbar.";
        ::dlclose(handle_);
        handle_ = nullptr;
    }
}

Capi20Library::~Capi20Library() {
    if (handle_ != nullptr) ::dlclose(handle_);
}

unsigned Capi20Library::IsInstalled() {
    if (!ok()) return kNotUsable;
    const LibraryTraceFiltered quiet;
    return isInstalled_();
}

std::string Capi20Library::Manufacturer(unsigned controller) {
    if (!ok()) return {};
    unsigned char buf[kManufacturerSize + 1] = {};
    const LibraryTraceFiltered quiet;
    if (manufacturer_(controller, buf) == nullptr) return {};
    buf[kManufacturerSize] = 0;
    return std::string(reinterpret_cast<const char*>(buf));
}

unsigned Capi20Library::Register(unsigned maxLogicalConnections, unsigned maxDataBlocks, unsigned maxDataLength,
                                 unsigned& applId) {
    applId = 0;
    if (!ok()) return kNotUsable;
    const LibraryTraceFiltered quiet;
    return register_(maxLogicalConnections, maxDataBlocks, maxDataLength, &applId);
}

unsigned Capi20Library::Release(unsigned applId) {
    if (!ok()) return kNotUsable;
    const LibraryTraceFiltered quiet;
    return release_(applId);
}

unsigned Capi20Library::PutMessage(unsigned applId, const std::vector<std::uint8_t>& message) {
    if (!ok()) return kNotUsable;
    std::vector<std::uint8_t> copy(message); // the library's parameter is not const
    return putMessage_(applId, copy.data());
}

unsigned Capi20Library::GetMessage(unsigned applId, std::vector<std::uint8_t>& message) {
    message.clear();
    if (!ok()) return kNotUsable;
    unsigned char* buf = nullptr;
    const unsigned rc = getMessage_(applId, &buf);
    if (rc != kCapiNoError) return rc;
    if (buf == nullptr) return kNotUsable;
    const std::size_t len = buf[0] | (buf[1] << 8);
    message.assign(buf, buf + std::max<std::size_t>(len, 2));
    return rc;
}

int Capi20Library::FileNo(unsigned applId) { return ok() ? fileNo_(applId) : -1; }

} // namespace kalmora
