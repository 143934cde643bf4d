/*
 * Keeps one INI file in memory as a document and serves reads and writes of the current Section
 * from it. SetOpen closes the old document, then OpenFile finds the path, loads the file or starts
 * an empty document, and notes in fullPath_ where Flush will write. Reads and writes go through
 * Ready before they touch the document; Open can be true without a document, so doc_ is tested
 * separately. Changes reach the disk only through Flush, which Close also calls.
 */
#include "settings/TTheIniFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/Paths.h"

namespace kalmora {

namespace fs = std::filesystem;

namespace {

constexpr const char* kNeedFileName = "Bitte Dateiname angeben.";

// Error codes of a failed attempt to create the file, in the manner of the system's I/O codes.
std::int32_t createErrorCode(int err) {
    switch (err) {
    case ENOENT:
    case ENOTDIR: return 3;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR: return 5;
    case ENOSPC:
    case EDQUOT: return 39;
    default: return 31;
    }
}

} // namespace

TTheIniFile::TTheIniFile(IMessages* messages) : TSettingsStore(messages), DataFolder(paths::defaultDataDir()) {}

TTheIniFile::~TTheIniFile() { Close(); }

void TTheIniFile::SetIniFileName(const std::string& name) {
    // Closing comes first so that changes are flushed to the old path; Open is then false, and the
    // new file needs SetOpen(true).
    if (Open) {
        Close();
        Open = false;
    }
    IniFileName = name;
}

void TTheIniFile::SetDefFilePath(const std::string& path) {
    DefFilePath = path;
    if (!DefFilePath.empty() && DefFilePath.back() != '/') DefFilePath += '/';
}

void TTheIniFile::SetOpen(bool open) {
    Close();
    Open = open;
    if (open) OpenFile();
}

void TTheIniFile::Close() {
    Flush();
    doc_.reset();
    fullPath_.clear();
}

bool TTheIniFile::Flush() {
    if (!doc_ || !doc_->modified()) return true;
    std::error_code ec;
    // The data folder may not exist yet when a shipped file was loaded. The result is not tested
    // here, because the save below decides success.
    if (IniLocation == loProgDir) fs::create_directories(fullPath_.parent_path(), ec);
    // The user's alone: a replaced file keeps its owner's permissions only.
    if (doc_->save(fullPath_, paths::PrivateFileMode)) return true;
    ErrorCode = kFlushFailed;
    return false;
}

// readFrom and the result can differ only for loProgDir, when the data folder has no copy but the
// program folder does: the shipped file is read, and changes go to the data folder.
fs::path TTheIniFile::ResolvePath(fs::path* readFrom) const {
    fs::path given(IniFileName);
    fs::path target;
    switch (IniLocation) {
    case loUser:
        target = given.has_parent_path() ? paths::resolveNoCase(given.parent_path(), given.filename().string())
                                         : paths::resolveNoCase(".", IniFileName);
        break;
    case loDefUser: target = paths::resolveNoCase(fs::path(DefFilePath), IniFileName); break;
    case loWinDir: target = paths::resolveNoCase(paths::configDir(), IniFileName); break;
    case loProgDir: {
        // The program folder is read-only: our own copy in the data folder comes first.
        if (auto own = paths::findFileNoCase(DataFolder, IniFileName)) {
            target = *own;
        } else {
            target = DataFolder / IniFileName;
            if (auto shipped = paths::findFileNoCase(paths::programDir(), IniFileName)) {
                *readFrom = *shipped;
                return target;
            }
        }
        break;
    }
    }
    *readFrom = target;
    return target;
}

std::int32_t TTheIniFile::OpenFile() {
    ErrorCode = 0;
    // Resetting doc_ does not write it, so unsaved changes are lost unless Close ran before, as it
    // does in SetOpen.
    doc_.reset();
    fullPath_.clear();
    fs::path readFrom;
    fs::path target = ResolvePath(&readFrom);

    if (readFrom != target) { // a shipped file of the program folder, written to the data folder
        auto doc = IniDocument::load(readFrom);
        if (!doc) return ErrorCode = 5;
        doc_ = std::make_unique<IniDocument>(std::move(*doc));
        fullPath_ = target;
        return 0;
    }

    struct stat st{};
    if (::stat(target.c_str(), &st) == 0) {
        // A read-only file is made writable (never through a link: a save replaces a link).
        if (!(st.st_mode & S_IWUSR) && S_ISREG(st.st_mode) && !paths::makeOwnerWritable(target)) {
            ErrorCode = 5;
            ShowPlainMessage("Kann Schreibschutz von " + target.string() + " nicht entfernen!");
            return 5;
        }
        auto doc = S_ISREG(st.st_mode) ? IniDocument::load(target) : std::nullopt;
        if (!doc) return ErrorCode = 5;
        doc_ = std::make_unique<IniDocument>(std::move(*doc));
    } else {
        // Prove that the file can be created, and leave nothing behind.
        ErrorCode = 2;
        // O_EXCL makes the open fail if anything has that name, even a dangling link that stat
        // reported as absent, so the unlink below is reached only for a file made here.
        int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, paths::PrivateFileMode);
        if (fd < 0) return ErrorCode = createErrorCode(errno);
        ::close(fd);
        ::unlink(target.c_str());
        // ErrorCode stays 2 although the function returns 0, so GetErrorCode() is what tells a new
        // file from an existing one.
        doc_ = std::make_unique<IniDocument>();
    }
    fullPath_ = target;
    return 0;
}

bool TTheIniFile::Ready() {
    ErrorCode = 0;
    missing_ = false;
    if (!Section.empty() && !IniFileName.empty() && Open) return true;
    ShowPlainMessage(kNeedFileName);
    return false;
}

std::optional<std::string> TTheIniFile::Lookup(const std::string& name) {
    // An empty name counts as found with an empty value: ReadString then gives "" and not the
    // default, while ReadInteger gives the default with -2.
    if (name.empty()) return std::string();
    std::optional<std::string> v;
    if (doc_) v = doc_->value(Section, name);
    missing_ = !v;
    return v;
}

bool TTheIniFile::CanWrite() {
    if (doc_) return true;
    ErrorCode = kWriteDropped;
    return false;
}

std::string TTheIniFile::ReadString(const std::string& name, const std::string& def) {
    if (!Ready()) return def;
    auto v = Lookup(name);
    if (!v) ErrorCode = -1;
    return v.value_or(def);
}

void TTheIniFile::WriteString(const std::string& name, const std::string& value) {
    if (!Ready() || name.empty() || !CanWrite()) return;
    if (!doc_->setValue(Section, name, value)) ErrorCode = kWriteDropped;
}

std::int32_t TTheIniFile::ReadInteger(const std::string& name, std::int32_t def) {
    if (!Ready()) return def;
    auto v = Lookup(name);
    if (!v) {
        ErrorCode = -1;
        return def;
    }
    if (auto n = ParseInteger(*v)) return *n;
    ErrorCode = -2;
    return def;
}

double TTheIniFile::ReadFloat(const std::string& name, double def) {
    if (!Ready()) return def;
    auto v = Lookup(name);
    if (!v) {
        ErrorCode = -3;
        return def;
    }
    if (v->empty()) return def;
    auto n = ParseFloat(*v);
    if (!n) {
        ErrorCode = -3;
        return def;
    }
    // WriteFloat rounds to five decimals, so 0.000004 is stored as 0.00000 and also reads back as
    // the default.
    return *n == 0 ? def : *n; // a stored 0 counts as no value
}

bool TTheIniFile::ReadBool(const std::string& name, bool def) {
    if (!Ready()) return def;
    auto v = Lookup(name);
    if (!v) {
        ErrorCode = -1;
        return def;
    }
    // A whole number counts as a stored flag, but the text itself is compared: "2" and "01" read
    // false, while "yes" gives def with code 0.
    if (ParseInteger(*v)) return *v == "1";
    return def;
}

void TTheIniFile::ReadSection(std::vector<std::string>& list) {
    list.clear();
    if (!Ready()) return;
    if (doc_) list = doc_->keys(Section);
    // A failed open leaves no document, and the empty list then reports -1 just like a section
    // without entries.
    if (list.empty()) ErrorCode = -1;
}

void TTheIniFile::ReadSectionValues(std::vector<std::string>& list, bool valuesOnly) {
    list.clear();
    if (!Ready()) return;
    if (doc_)
        for (auto& [key, value] : doc_->entries(Section)) list.push_back(valuesOnly ? value : key + "=" + value);
    if (list.empty()) ErrorCode = -1;
}

void TTheIniFile::EraseSection() {
    if (!Ready() || !CanWrite()) return;
    doc_->eraseSection(Section);
}

} // namespace kalmora
