#include "monitoring/Capi20Library.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstring>
#include <type_traits>

namespace kalmora {

namespace {
constexpr unsigned kNotUsable = 0x10FF;
constexpr std::size_t kManufacturerSize = 64;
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

unsigned Capi20Library::IsInstalled() { return ok() ? isInstalled_() : kNotUsable; }

std::string Capi20Library::Manufacturer(unsigned controller) {
    if (!ok()) return {};
    unsigned char buf[kManufacturerSize + 1] = {};
    if (manufacturer_(controller, buf) == nullptr) return {};
    buf[kManufacturerSize] = 0;
    return std::string(reinterpret_cast<const char*>(buf));
}

unsigned Capi20Library::Register(unsigned maxLogicalConnections, unsigned maxDataBlocks, unsigned maxDataLength,
                                 unsigned& applId) {
    applId = 0;
    return ok() ? register_(maxLogicalConnections, maxDataBlocks, maxDataLength, &applId) : kNotUsable;
}

unsigned Capi20Library::Release(unsigned applId) { return ok() ? release_(applId) : kNotUsable; }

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
