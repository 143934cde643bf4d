// The file layer's small side files (programs per connection, categories, users' provider
// entries) and the crash-recovery file, in the engine's data folder. A data folder that is not in
// its place is told once (InGoneDataFolder): no side file's own message, nothing read or written.

#include "engine/TFileIO.h"

namespace kalmora {

bool TFileIO::WriteCrashFile(const CrashState& state) { return CrashKeeper && CrashKeeper->File().WriteCrashFile(state); }

bool TFileIO::ReadCrashFile(TCrashBuffer& buffer) const {
    return CrashKeeper && CrashKeeper->File().ReadCrashFile(buffer);
}

bool TFileIO::CrashFileExists() const { return CrashKeeper && CrashKeeper->File().CrashFileExists(); }

bool TFileIO::DeleteCrashFile() {
    if (!CrashKeeper) return true; // no file
    const bool absent = !CrashKeeper->File().CrashFileExists();
    CrashKeeper->DeleteUnlessHeld();
    return absent;
}

void TFileIO::LoadConnectionApps(const std::string& name, int phaseFilter, TConnectionSpecificApps& record) {
    if (InGoneDataFolder(GetDataPath(), false)) return;
    sidefiles::LoadConnectionApps(GetDataPath(), name, phaseFilter, record);
}

bool TFileIO::SaveConnectionApps(const TConnectionSpecificApps& record) {
    if (InGoneDataFolder(GetDataPath())) return false;
    return sidefiles::SaveConnectionApps(GetDataPath(), record, Services.messages);
}

void TFileIO::LoadCategories() {
    if (InGoneDataFolder(GetDataPath(), false)) return; // the categories read last stand
    sidefiles::LoadCategories(GetDataPath(), Categories, Services.messages);
    CategoriesStored = sidefiles::SerializeCategories(Categories);
}

bool TFileIO::SaveCategories() {
    if (InGoneDataFolder(GetDataPath())) return false;
    std::optional<std::string> written =
        sidefiles::ChangeCategories(GetDataPath(), CategoriesStored, Categories, Services.messages);
    if (!written) return false;
    // The list becomes what the file holds, another program's categories included.
    Categories.Clear();
    for (auto& c : sidefiles::ParseCategories(*written)) Categories.Add(c);
    CategoriesStored = std::move(*written);
    return true;
}

std::string TFileIO::GetCategoryName(std::uint8_t id) const { return sidefiles::GetCategoryName(Categories, id); }

bool TFileIO::SetCategory(TCategory& category, const std::string& name, const std::string& description) {
    return sidefiles::SetCategory(Categories, category, name, description);
}

int TFileIO::GetCategoryCount() const { return Categories.Count(); }

TCategory TFileIO::GetCategory(int index) const { return sidefiles::GetCategory(Categories, index); }

void TFileIO::DeleteCategory(std::uint8_t id) { Categories.DeleteCategory(id); }

bool TFileIO::LoadUserProviders(TUserProviderList& list) {
    if (InGoneDataFolder(GetDataPath(), false)) return false;
    return sidefiles::LoadUserProviders(GetDataPath(), list, Services.messages);
}

bool TFileIO::SaveUserProviders(const TUserProviderList& list) {
    if (InGoneDataFolder(GetDataPath())) return false;
    return sidefiles::SaveUserProviders(GetDataPath(), list, Services.messages);
}

void TFileIO::ClearUserProviders(TUserProviderList& list) { sidefiles::ClearUserProviders(list); }

} // namespace kalmora
