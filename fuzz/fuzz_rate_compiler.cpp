// Feeds arbitrary text to the tariff source compiler; whatever it writes must load back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "engine/PhoneFile.h"
#include "engine/TRateReaderClass.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto image = kalmora::TRateReaderClass::CompileImage(text, {"Rates.fuz", 0, 0}, nullptr);
    // No image means that the source was refused, which is a valid outcome for arbitrary text;
    // only an image that was written has to load.
    if (!image) return 0;
    // A view without a copy, so image must live until both parsers are done.
    std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(image->data()), image->size());
    kalmora::TPhoneTables tables;
    if (kalmora::ParsePhoneImage(bytes, tables, true) != kalmora::PhoneImageStatus::Ok) std::abort();
    kalmora::TPhoneFileInfo info;
    if (kalmora::ParsePhoneFileInfo(bytes, info) != kalmora::PhoneImageStatus::Ok) std::abort();
    return 0;
}
