// The connection-defaults file "ConnDef.dat" held as an in-memory image of its whole records.

#include <fcntl.h>
#include <unistd.h>

#include "engine/TFileIO.h"
#include "platform/NameCase.h"
#include "platform/Paths.h"

namespace kalmora {

namespace fs = std::filesystem;

namespace {

std::string_view recordAt(const std::string& image, std::size_t index) {
    return std::string_view(image).substr(index * ConnDefRecordSize, ConnDefRecordSize);
}

void copyInto(std::string_view bytes, TConnectionDefault& record) { std::copy(bytes.begin(), bytes.end(), record.begin()); }

std::string bytesOf(const TConnectionDefault& record) {
    std::string s(reinterpret_cast<const char*>(record.data()), record.size());
    std::fill(s.begin() + conndef::ClearedFrom, s.begin() + conndef::ClearedTo + 1, '\0');
    return s;
}

} // namespace

fs::path TFileIO::ConnDefPath() { return paths::resolveNoCase(GetDataPath(), ConnDefFileName); }

std::optional<std::string> TFileIO::ReadConnDefFile() {
    const fs::path file = ConnDefPath();
    // The data folder not in its place: told once as such; nothing is read or made there.
    if (InGoneDataFolder(file.string(), false)) return std::nullopt;
    std::string why;
    if (!paths::writeTarget(file, &why)) {
        // Not the user's file (a link planted by someone else): nothing is read through it.
        TellRefusal(file.string(), why);
        return std::nullopt;
    }
    std::error_code ec;
    std::optional<std::string> data;
    if (!fs::exists(file, ec) && !ec) {
        // A missing file is created empty (a dangling link at its name is no missing file).
        const int fd = paths::openOwnFile(file, O_WRONLY | O_CREAT);
        if (fd >= 0 && ::close(fd) == 0) data = std::string();
    } else {
        data = paths::readFile(file);
    }
    if (!data)
        ShowMessage("Konnte " + GetDataPath() + ConnDefFileName + " nicht öffnen! Daher sind keine Informationen verfügbar.",
                    mkFehler);
    return data;
}

std::int32_t TFileIO::ConnectionDefaultCount() {
    LoadConnDefImage();
    return static_cast<std::int32_t>(ConnDefImage.size() / ConnDefRecordSize);
}

void TFileIO::LoadConnDefImage() {
    const fs::path file = ConnDefPath();
    // While the data folder is not in its place the entries read last stand (a known link stays
    // known); nothing is looked at in what stands there.
    if (InGoneDataFolder(file.string(), false)) return;
    std::error_code ec;
    const auto size = fs::file_size(file, ec);
    if (!ec && static_cast<std::int64_t>(size) == ConnDefFileSize) return;
    ConnDefImage.clear();
    ConnDefFileSize = -1;
    std::optional<std::string> data = ReadConnDefFile();
    if (!data) return;
    ConnDefFileSize = static_cast<std::int64_t>(data->size());
    // Bytes past the last whole record are not a record: the image holds whole records only.
    data->resize(data->size() - data->size() % ConnDefRecordSize);
    ConnDefImage = std::move(*data);
}

bool TFileIO::SaveConnDefImage() {
    const fs::path file = ConnDefPath();
    if (!paths::writeFileAtomic(file, ConnDefImage)) {
        if (!InGoneDataFolder(file.string()))
            ShowMessage("Konnte " + GetDataPath() + ConnDefFileName + " nicht zum Schreiben öffnen!", mkFehler);
        ConnDefFileSize = -1; // read again next time
        return false;
    }
    ConnDefFileSize = static_cast<std::int64_t>(ConnDefImage.size());
    return true;
}

std::int32_t TFileIO::AddConnectionDefault(const TConnectionDefault& record) {
    try {
        const std::string bytes = bytesOf(record);
        LoadConnDefImage();
        ConnDefImage += bytes;
        if (!SaveConnDefImage()) {
            ConnDefImage.resize(ConnDefImage.size() - ConnDefRecordSize);
            return -1;
        }
        return static_cast<std::int32_t>(ConnDefImage.size() / ConnDefRecordSize) - 1;
    } catch (const std::exception&) {
        return -1;
    }
}

bool TFileIO::ChangeConnectionDefault(std::int32_t index, const TConnectionDefault& record) {
    try {
        const std::string bytes = bytesOf(record);
        LoadConnDefImage();
        const std::int64_t count = static_cast<std::int64_t>(ConnDefImage.size() / ConnDefRecordSize);
        if (index < 0 || index >= count) {
            ShowMessage("Konnte zu ändernden Verbindungseintrag nicht finden!", mkFehler);
            return false;
        }
        const std::size_t at = static_cast<std::size_t>(index) * ConnDefRecordSize;
        std::string before = ConnDefImage.substr(at, ConnDefRecordSize);
        ConnDefImage.replace(at, ConnDefRecordSize, bytes);
        if (!SaveConnDefImage()) {
            ConnDefImage.replace(at, ConnDefRecordSize, before); // the image stays what the file holds
            return false;
        }
        return true;
    } catch (const std::exception&) {
        ShowMessage("Fehler bei Bearbeitung des MemoryStreams!", mkFehler);
        return false;
    }
}

bool TFileIO::DeleteConnectionDefault(std::int32_t index) {
    try {
        LoadConnDefImage();
        const std::int64_t count = static_cast<std::int64_t>(ConnDefImage.size() / ConnDefRecordSize);
        if (index < 0 || index >= count) {
            ShowMessage("Konnte zu löschenden Verbindungseintrag nicht finden!", mkFehler);
            return false;
        }
        std::string rebuilt = ConnDefImage;
        rebuilt.erase(static_cast<std::size_t>(index) * ConnDefRecordSize, ConnDefRecordSize);
        std::swap(rebuilt, ConnDefImage);
        if (!SaveConnDefImage()) {
            std::swap(rebuilt, ConnDefImage);
            return false;
        }
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool TFileIO::ReadConnectionDefault(std::int32_t index, TConnectionDefault& record) {
    try {
        LoadConnDefImage();
        const std::int64_t count = static_cast<std::int64_t>(ConnDefImage.size() / ConnDefRecordSize);
        if (index < 0 || index >= count) return false;
        copyInto(recordAt(ConnDefImage, static_cast<std::size_t>(index)), record);
        return true;
    } catch (const std::exception&) {
        ShowMessage("Fehler beim Lesen des MemoryStreams!", mkFehler);
        return false;
    }
}

bool TFileIO::FindConnectionDefault(std::int32_t& index, TConnectionDefault& record, bool prefix) {
    index = -1;
    try {
        LoadConnDefImage();
        const auto view = ConnDef(record);
        index = FindConnectionDefaultIn(ConnDefImage, view.Name(), view.User(), prefix, record);
        return index >= 0;
    } catch (const std::exception&) {
        ShowMessage("Fehler beim Lesen des MemoryStreams!", mkFehler);
        return index >= 0;
    }
}

void TFileIO::ConvertConnDefFile(const ConnDefProviderLookup& providers) {
    std::optional<std::string> old = ReadConnDefFile();
    if (!old) return;
    TOwningStringList<TProviderForOneUser2x> settings;
    if (LoadOldProviderSettings) LoadOldProviderSettings(settings);
    auto settingsOf = [&](const std::string& user) -> const TProviderForOneUser2x* {
        for (int i = 0; i < settings.Count(); ++i)
            if (names::equalNoCase(settings.Strings(i), user)) return settings.Objects(i);
        return nullptr;
    };

    ConnDefImage.clear();
    ConnDefFileSize = -1;
    const std::size_t count = old->size() / OldConnDefRecordSize;
    const auto* base = reinterpret_cast<const std::uint8_t*>(old->data());
    for (std::size_t i = 0; i < count; ++i) {
        std::span<const std::uint8_t> rec(base + i * OldConnDefRecordSize, OldConnDefRecordSize);
        const std::string user = bytes::getZText(rec, oldconndef::User, conndef::UserWidth);
        const TConnectionDefault converted = ConvertOldConnectionDefault(rec, settingsOf(user), providers);
        ConnDefImage.append(reinterpret_cast<const char*>(converted.data()), converted.size());
    }
    if (!ConnDefImage.empty()) SaveConnDefImage();
}

} // namespace kalmora
