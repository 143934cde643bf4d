// The connection-defaults file "ConnDef.dat" held as an in-memory image of its whole records.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/TFileIO.h"
#include "platform/NameCase.h"
#include "platform/Paths.h"
#include "platform/SharedFile.h"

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

// What tells a version of the file from the next: every write replaces it (a new inode), and
// one written in place changes its time.
std::int64_t fileVersionOf(const struct stat& st) {
    return static_cast<std::int64_t>(st.st_ino) * 1000003 + st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec;
}

// Where the record `before` (as this program's image had it at `index`) stands in the records
// the file holds now: at its place, else where the same bytes are, else the record of its name
// and user; -1 when the file holds it no more.
std::int64_t recordNow(const std::string& records, std::int64_t index, std::string_view before) {
    const std::int64_t count = static_cast<std::int64_t>(records.size() / ConnDefRecordSize);
    if (index < count && recordAt(records, static_cast<std::size_t>(index)) == before) return index;
    for (std::int64_t i = 0; i < count; ++i)
        if (recordAt(records, static_cast<std::size_t>(i)) == before) return i;
    TConnectionDefault was{};
    copyInto(before, was);
    TConnectionDefault found{};
    const int at = FindConnectionDefaultIn(records, ConnDef(was).Name(), ConnDef(was).User(), false, found);
    return at >= 0 && ConnDef(found).Name() == ConnDef(was).Name() && ConnDef(found).User() == ConnDef(was).User() ? at : -1;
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
    struct stat st {};
    const bool known = ::stat(file.c_str(), &st) == 0;
    if (known && static_cast<std::int64_t>(st.st_size) == ConnDefFileSize && fileVersionOf(st) == ConnDefFileVersion)
        return;
    ConnDefImage.clear();
    ConnDefFileSize = -1;
    std::optional<std::string> data = ReadConnDefFile();
    if (!data) return;
    ConnDefFileSize = static_cast<std::int64_t>(data->size());
    ConnDefFileVersion = known ? fileVersionOf(st) : 0;
    // Bytes past the last whole record are not a record: the image holds whole records only.
    data->resize(data->size() - data->size() % ConnDefRecordSize);
    ConnDefImage = std::move(*data);
}

bool TFileIO::SaveConnDefImage() {
    const std::string image = ConnDefImage;
    return ChangeConnDefFile([&image](std::string& records) {
        records = image;
        return true;
    });
}

bool TFileIO::ChangeConnDefFile(const std::function<bool(std::string& records)>& apply) {
    const fs::path file = ConnDefPath();
    // Nothing is made in or written through a data folder that is not in its place (told once).
    if (InGoneDataFolder(file.string())) return false;
    bool refused = false;
    std::string written;
    // Another program sharing the folder may have changed the file since the image was read: the
    // change is made to what it holds now, under its lock.
    const bool changed = paths::changeSharedFile(file, [&](const std::optional<std::string>& now) -> std::optional<std::string> {
        std::string records = now.value_or(std::string());
        records.resize(records.size() - records.size() % ConnDefRecordSize);
        refused = !apply(records);
        if (refused) return std::nullopt;
        written = records;
        return records;
    }, WriteThrough());
    ConnDefFileSize = -1; // read again next time, unless it is what was just written
    if (!changed) {
        if (!refused && !InGoneDataFolder(file.string()))
            ShowMessage("Konnte " + GetDataPath() + ConnDefFileName + " nicht zum Schreiben öffnen!", mkFehler);
        return false;
    }
    ConnDefImage = std::move(written);
    if (struct stat st {}; ::stat(file.c_str(), &st) == 0 && static_cast<std::size_t>(st.st_size) == ConnDefImage.size()) {
        ConnDefFileSize = static_cast<std::int64_t>(st.st_size);
        ConnDefFileVersion = fileVersionOf(st);
    }
    return true;
}

std::int32_t TFileIO::AddConnectionDefault(const TConnectionDefault& record) {
    try {
        const std::string bytes = bytesOf(record);
        std::int32_t index = -1;
        if (!ChangeConnDefFile([&](std::string& records) {
                records += bytes;
                index = static_cast<std::int32_t>(records.size() / ConnDefRecordSize) - 1;
                return true;
            }))
            return -1;
        return index;
    } catch (const std::exception&) {
        return -1;
    }
}

bool TFileIO::ChangeConnectionDefault(std::int32_t index, const TConnectionDefault& record) {
    try {
        const std::string bytes = bytesOf(record);
        // The index is one of the records as this program last read them (what its window
        // shows); the file may hold them elsewhere by now.
        if (ConnDefFileSize < 0) LoadConnDefImage();
        const std::int64_t count = static_cast<std::int64_t>(ConnDefImage.size() / ConnDefRecordSize);
        bool found = index >= 0 && index < count;
        if (found) {
            const std::string before(recordAt(ConnDefImage, static_cast<std::size_t>(index)));
            // The record the user changed, where the file holds it now; the image becomes the file.
            const bool changed = ChangeConnDefFile([&](std::string& records) {
                const std::int64_t at = recordNow(records, index, before);
                found = at >= 0;
                if (found) records.replace(static_cast<std::size_t>(at) * ConnDefRecordSize, ConnDefRecordSize, bytes);
                return found;
            });
            if (changed || found) return changed;
        }
        ShowMessage("Konnte zu ändernden Verbindungseintrag nicht finden!", mkFehler);
        return false;
    } catch (const std::exception&) {
        ShowMessage("Fehler bei Bearbeitung des MemoryStreams!", mkFehler);
        return false;
    }
}

bool TFileIO::DeleteConnectionDefault(std::int32_t index) {
    try {
        if (ConnDefFileSize < 0) LoadConnDefImage(); // as for a change
        const std::int64_t count = static_cast<std::int64_t>(ConnDefImage.size() / ConnDefRecordSize);
        if (index < 0 || index >= count) {
            ShowMessage("Konnte zu löschenden Verbindungseintrag nicht finden!", mkFehler);
            return false;
        }
        const std::string before(recordAt(ConnDefImage, static_cast<std::size_t>(index)));
        bool found = true;
        const bool changed = ChangeConnDefFile([&](std::string& records) {
            const std::int64_t at = recordNow(records, index, before);
            found = at >= 0;
            if (found) records.erase(static_cast<std::size_t>(at) * ConnDefRecordSize, ConnDefRecordSize);
            return found;
        });
        if (changed) return true;
        if (found) return false;
        // Another program removed it already: gone, as asked.
        LoadConnDefImage();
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

bool TFileIO::FindConnectionDefaultAsRead(std::int32_t& index, TConnectionDefault& record, bool prefix) const {
    index = -1;
    try {
        const auto view = ConnDef(record);
        index = FindConnectionDefaultIn(ConnDefImage, view.Name(), view.User(), prefix, record);
    } catch (const std::exception&) {
        // none found
    }
    return index >= 0;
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
