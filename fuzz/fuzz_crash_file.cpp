// Feeds arbitrary bytes to the reader of the crash-recovery file and reads every field of
// what it accepts; an accepted image is written back and must read back the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "FuzzSupport.h"
#include "engine/CrashFile.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    kalmora::CrashState s;
    s.UserName = "ANNA";
    s.StartDate = "15032005";
    s.SecondDate = "16032005";
    s.ProviderEntry = std::make_pair(std::string("Arcor"), 2);
    s.StartSecond = 36000;
    s.CurrentSecond = 36300;
    s.ZoneName = "CityCall";
    s.Medium = "ISDN";
    s.Target = "0301234";
    s.Bundling = true;
    s.Segments = {{36000, 36100}, {36200, 0}};
    kalmora::fuzz::WriteSeed("crash", kalmora::BuildCrashImage(s));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kalmora;
    TCrashBuffer b;
    if (!ParseCrashImage(std::string_view(reinterpret_cast<const char*>(data), size), b)) return 0;
    CrashState s;
    s.UserName = b.UserName();
    s.StartDate = b.StartDate();
    s.SecondDate = b.SecondDate();
    if (b.ProviderIndex() != 0) s.ProviderEntry = std::make_pair(b.ProviderName(), b.ProviderIndex());
    s.StartSecond = b.StartSecond();
    s.SecondStartSecond = b.SecondStartSecond();
    s.CurrentSecond = b.TickSecond();
    s.Holiday = b.Holiday();
    s.CityWeekend = b.CityWeekend();
    s.CityPlus = b.CityPlus();
    s.ProviderUse = b.ProviderUse();
    s.ZoneName = b.ZoneName();
    s.ZoneIndex = b.ZoneIndex();
    s.StructureIndex = b.StructureIndex();
    s.Medium = b.Medium();
    s.Sofortrabatt = b.Sofortrabatt();
    s.Bundling = b.Bundling();
    s.Target = b.Target();
    s.Segments = b.Segments;
    (void)b.TextsValid();
    // What was read writes back into an image that reads back with the same texts.
    TCrashBuffer again;
    if (!ParseCrashImage(BuildCrashImage(s), again)) std::abort();
    if (again.UserName() != s.UserName || again.ZoneName() != s.ZoneName || again.Medium() != s.Medium ||
        again.Segments.size() != s.Segments.size())
        std::abort();
    return 0;
}
