// Feeds arbitrary text to the reader of the provider tariffs ("Provider.ini", and with bit 0
// of the first byte set the same text again as "UserProv.ini"), then asks the catalogue for
// the names, bands, free-hours ranges and timing of every provider read.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "FuzzSupport.h"
#include "engine/TProviderClass.h"
#include "platform/IniDocument.h"
#include "settings/THelpToolsClass.h"

using namespace kalmora;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    fuzz::InstallTestTime();
    static fuzz::QuietMessages messages;
    static TIniEntries ini;
    static CoreServices services;
    // Built once, on the first input that is not empty, and kept for the whole run. The entries
    // and services it is given are static too and so outlive each call; both are filled in before
    // the constructor runs.
    static THelpToolsClass* tools = [] {
        fuzz::CalendarMonths(ini);
        services.messages = &messages;
        return new THelpToolsClass(ini, services);
    }();
    ProviderContext c;
    c.tools = tools;
    // Dates are DDMMYYYY, so the first four characters are day and month: "25122005" gives "2512"
    // and counts as a holiday, whatever the year.
    c.isHoliday = [](const std::string& d) { return d.substr(0, 4) == "2512"; };
    c.holidaySwitch = [] { return false; };
    c.onlineTimeOfDay = [](const std::string&, int, const std::string&, std::int32_t limit) { return limit / 2; };
    TProviderClass p(c);

    const IniDocument doc = IniDocument::parse(std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1));
    p.LoadTariffs(doc, false);
    if (data[0] & 1) p.LoadTariffs(doc, true);
    const int n = p.ProviderCount();
    // All three lists are indexed by provider, so each must be as long as the count, also after a
    // second load.
    if (p.Options.size() != static_cast<std::size_t>(n) || p.WeekdayBands.size() != static_cast<std::size_t>(n) ||
        p.WeekendBands.size() != static_cast<std::size_t>(n))
        std::abort();
    (void)p.FillProviderNames();
    for (int i = 0; i < n; ++i) {
        (void)p.GetProviderName(i);
        (void)p.IndexOfProvider(p.GetProviderName(i));
        // A Tuesday, a Saturday, and a Sunday that isHoliday also reports as a holiday, so that
        // the choice of bands meets all three kinds of day.
        for (const char* date : {"15032005", "19032005", "25122005"}) {
            ProviderBandList bands;
            p.GetBandsOfDay(date, i, bands);
            // Midnight, noon and the last second of the day (24 * 3600 - 1 = 86399).
            for (std::int32_t second : {0, 43200, 86399}) {
                (void)TProviderClass::FindBand(bands, second);
                (void)p.IsInFreeHoursRange(i, date, second, false);
            }
        }
        double timing = 0, unit = 0;
        p.GetTaktInfo(i, 125.0, timing, unit);
        (void)p.GetTiming(i, 125.0);
        (void)p.GetCostLimit(i);
        (void)p.GetGrantedFreeHours(i);
    }
    return 0;
}
