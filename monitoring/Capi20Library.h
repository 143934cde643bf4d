#pragma once
// The CAPI 2.0 library of the system (libcapi20), opened at run time so that the program starts
// and runs where it is not installed. Only the calls the D-channel trace needs are taken; a
// missing library or call leaves the object not usable with a German text that says why.

#include <cstdint>
#include <string>
#include <vector>

namespace kalmora {

// CAPI result values the program tells apart.
inline constexpr unsigned kCapiNoError = 0;
inline constexpr unsigned kCapiQueueEmpty = 0x1104;

class Capi20Library {
public:
    static constexpr const char* kDefaultPath = "libcapi20.so.3";

    explicit Capi20Library(std::string path = kDefaultPath);
    ~Capi20Library();
    Capi20Library(const Capi20Library&) = delete;
    Capi20Library& operator=(const Capi20Library&) = delete;

    bool ok() const { return handle_ != nullptr; }
    const std::string& error() const { return error_; } // German; empty when ok()
    const std::string& path() const { return path_; }

    // Each call answers the CAPI result value; a library that is not usable answers 0x10FF
    // (or, for the manufacturer, an empty text; for the descriptor, -1).
    unsigned IsInstalled();
    std::string Manufacturer(unsigned controller);
    unsigned Register(unsigned maxLogicalConnections, unsigned maxDataBlocks, unsigned maxDataLength,
                      unsigned& applId);
    unsigned Release(unsigned applId);
    unsigned PutMessage(unsigned applId, const std::vector<std::uint8_t>& message);
    // Takes the next message of the application and copies it at once (its first two bytes
    // give its length); the library's buffer is not kept.
    unsigned GetMessage(unsigned applId, std::vector<std::uint8_t>& message);
    int FileNo(unsigned applId);

private:
    using IsInstalledFn = unsigned (*)();
    using ManufacturerFn = unsigned char* (*)(unsigned, unsigned char*);
    using RegisterFn = unsigned (*)(unsigned, unsigned, unsigned, unsigned*);
    using ReleaseFn = unsigned (*)(unsigned);
    using PutMessageFn = unsigned (*)(unsigned, unsigned char*);
    using GetMessageFn = unsigned (*)(unsigned, unsigned char**);
    using FileNoFn = int (*)(unsigned);

    std::string path_;
    std::string error_;
    void* handle_ = nullptr;
    IsInstalledFn isInstalled_ = nullptr;
    ManufacturerFn manufacturer_ = nullptr;
    RegisterFn register_ = nullptr;
    ReleaseFn release_ = nullptr;
    PutMessageFn putMessage_ = nullptr;
    GetMessageFn getMessage_ = nullptr;
    FileNoFn fileNo_ = nullptr;
};

} // namespace kalmora
