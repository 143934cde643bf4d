// Feeds arbitrary bytes to the compiled tariff file loader. The stored total size is set to the
// real size so that the fuzzer gets past the header checks to the tables.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/PhoneFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::uint8_t> image(data, data + size);
    if (image.size() >= kalmora::TPhoneFileHeader::Size && (image[445] & 1))
        kalmora::bytes::setI32(image, kalmora::TPhoneFileHeader::oTotalSize, static_cast<std::int32_t>(image.size()));
    kalmora::TPhoneTables tables;
    kalmora::ParsePhoneImage(image, tables, true);
    // Whatever was read has sound texts.
    for (const auto& z : tables.Zones) (void)z.Name();
    for (const auto& list : tables.WeekdayBands)
        for (const auto& b : list) (void)b.Label();
    kalmora::TPhoneFileInfo info;
    kalmora::ParsePhoneFileInfo(image, info);
    std::vector<std::string> holidays;
    kalmora::ParsePhoneHolidays(image, holidays);
    return 0;
}
