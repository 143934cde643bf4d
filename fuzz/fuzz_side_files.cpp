// Feeds arbitrary bytes to the readers of the three side files ("ConnApps.dat", "Cats.dat",
// "Provider.dat"; the first byte chooses). What a reader accepts is written back and must
// read back to the same records without damage.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "FuzzSupport.h"
#include "engine/SideFiles.h"

using namespace kalmora;

// Seeds: one file of each kind, the first byte choosing its reader.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    TConnectionSpecificApps block{"T-Online", {{"/usr/bin/mail", "-x \"a b\"", 1, true, 1}, {"notes", "", 3, false, 2}}};
    fuzz::WriteSeed("connapps", std::string(1, '\0') + sidefiles::SerializeConnectionApps({block, {"", {}}}));
    TCategoryList cats;
    TCategory c{0, "Privat", "Gespräche für mich", {}, {}};
    cats.AddCategory(c);
    c.Name = "Büro";
    cats.AddCategory(c);
    fuzz::WriteSeed("cats", std::string(1, '\1') + sidefiles::SerializeCategories(cats));
    TUserProviderList providers;
    auto e = std::make_unique<TUserProviderEntry>();
    e->UserName = "ANNA";
    e->ProviderName = "Arcor";
    e->ProviderIndex = 1;
    e->Years = {TUserProviderEntryForYear::New(2005), TUserProviderEntryForYear::New(2006)};
    providers.push_back(std::move(e));
    fuzz::WriteSeed("providers", std::string(1, '\2') + sidefiles::SerializeUserProviders(providers));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    bool damaged = false;
    switch (data[0] % 3) {
    case 0: {
        auto blocks = sidefiles::ParseConnectionApps(bytes, &damaged);
        const std::string out = sidefiles::SerializeConnectionApps(blocks);
        bool again = false;
        auto back = sidefiles::ParseConnectionApps(out, &again);
        if (again || sidefiles::SerializeConnectionApps(back) != out) std::abort();
        break;
    }
    case 1: {
        TCategoryList list;
        for (const auto& c : sidefiles::ParseCategories(bytes, &damaged)) list.Add(c);
        const std::string out = sidefiles::SerializeCategories(list);
        bool again = false;
        TCategoryList back;
        for (const auto& c : sidefiles::ParseCategories(out, &again)) back.Add(c);
        if (again || sidefiles::SerializeCategories(back) != out) std::abort();
        break;
    }
    default: {
        TUserProviderList list;
        sidefiles::ParseUserProviders(bytes, list, &damaged);
        if (damaged && !list.empty()) list.pop_back(); // the last entry may be incomplete
        const std::string out = sidefiles::SerializeUserProviders(list);
        bool again = false;
        TUserProviderList back;
        sidefiles::ParseUserProviders(out, back, &again);
        if (again || back.size() != list.size() || sidefiles::SerializeUserProviders(back) != out) std::abort();
        break;
    }
    }
    return 0;
}
