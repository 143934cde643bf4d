/*
 * Keeps the desktop session's autostart entry in step with the user's choice. Switching on writes
 * a desktop entry whose "Exec" line names the program, and the query reads that line back and
 * compares paths, so the escaping on writing and the unescaping on reading must stay exact
 * opposites. Switching off goes through the same query first and removes the file only when it
 * names this program. The state lives in the file alone; nothing is cached between calls.
 */
#include "shell/services/Autostart.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "platform/Cp1252.h"
#include "platform/Paths.h"
#include "settings/Services.h"

namespace kalmora {

namespace {

constexpr const char* kCaption = "Kalmora - AutoStart";

std::string programOr(const std::string& programPath) {
    return programPath.empty() ? RunningProgramPath() : programPath;
}

// The same file for two spellings of a path (a link, "..").
bool samePath(const std::string& a, const std::string& b) {
    // Equal spellings are settled without touching the disk.
    if (a == b) return true;
    std::error_code ec;
    // weakly_canonical resolves the part of a path that exists and accepts a missing rest, so an
    // entry for a deleted program file can still be compared. An error counts as "not the same",
    // which leaves the entry alone.
    const auto ca = std::filesystem::weakly_canonical(a, ec);
    if (ec) return false;
    const auto cb = std::filesystem::weakly_canonical(b, ec);
    return !ec && ca == cb;
}

// A path for "Exec": quoted when it holds characters that the desktop-entry rules reserve, "%"
// doubled (it starts a field code), and line breaks and tabs written as the string escapes, so
// that a path cannot end the line and add lines of its own.
std::string execArgument(const std::string& path) {
    bool quote = false;
    for (char c : path)
        if (std::strchr(" \t\n\r\"'\\><~|&;$*?#()`", c)) quote = true;
    std::string out = quote ? "\"" : "";
    for (char c : path) {
        // Escaped for the quoting of "Exec", then once more for the string value.
        if (c == '\\') out += "\\\\\\\\";
        else if (c == '"' || c == '`' || c == '$') out += std::string("\\\\") + c;
        else if (c == '%') out += "%%";
        else if (c == '\n') out += "\\n";
        else if (c == '\t') out += "\\t";
        else if (c == '\r') out += "\\r";
        else out += c;
    }
    return quote ? out + "\"" : out;
}

// "%%" of an "Exec" argument is one "%".
std::string undoPercent(const std::string& word) {
    std::string out;
    // The second "%" of a pair is skipped after the first was copied: "a%%b" gives "a%b". A single
    // "%" stays.
    for (std::size_t k = 0; k < word.size(); ++k) {
        out += word[k];
        if (word[k] == '%' && k + 1 < word.size() && word[k + 1] == '%') ++k;
    }
    return out;
}

} // namespace

std::filesystem::path AutoStartFile() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    // A relative XDG_CONFIG_HOME is ignored like an unset or empty one, as the XDG rules ask for
    // absolute paths.
    std::filesystem::path base = (xdg && *xdg == '/') ? std::filesystem::path(xdg) : paths::homeDir() / ".config";
    return base / "autostart" / "kalmora.desktop";
}

std::string RunningProgramPath() {
    const QString p = QCoreApplication::applicationFilePath();
    // Qt gives an empty path while no application object exists; the link in /proc then names the
    // program. If that fails too, the result is empty.
    if (!p.isEmpty()) return QFileInfo(p).absoluteFilePath().toStdString();
    std::error_code ec;
    return std::filesystem::read_symlink("/proc/self/exe", ec).string();
}

std::string AutoStartEntryText(const std::string& programPath) {
    // The program's desktop entry, with "Exec" naming this program file by its path: a session
    // starts it as the menu does, with no argument.
    QFile entry(QStringLiteral(":/kalmora.desktop"));
    std::string text;
    if (entry.open(QIODevice::ReadOnly)) text = entry.readAll().toStdString();
    // A built-in minimal entry steps in when the resource cannot be read or is empty, so there is
    // still an "Exec" line to replace.
    if (text.empty()) text = "[Desktop Entry]\nType=Application\nName=Kalmora\nExec=kalmora\n";
    std::istringstream in(text);
    std::string out, line;
    bool inMain = false;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty() && line.front() == '[') inMain = line == "[Desktop Entry]";
        // Only the main group's "Exec" is replaced; one in another group, such as a desktop
        // action, is copied unchanged. The autostart key goes directly behind it so that it lands
        // in the same group.
        if (inMain && line.rfind("Exec=", 0) == 0)
            line = "Exec=" + execArgument(programPath) + "\nX-GNOME-Autostart-enabled=true";
        out += line + "\n";
    }
    return out;
}

std::string ExecProgramOfEntry(const std::string& entryText) {
    std::istringstream in(entryText);
    std::string line;
    bool inMain = false;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty() && line.front() == '[') {
            inMain = line == "[Desktop Entry]";
            continue;
        }
        if (!inMain || line.rfind("Exec", 0) != 0) continue;
        std::size_t i = 4;
        while (i < line.size() && line[i] == ' ') ++i;
        // This drops longer keys that merely begin with "Exec", while blanks around "=" are
        // accepted, which entries written by other programs may have.
        if (i >= line.size() || line[i] != '=') continue;
        ++i;
        while (i < line.size() && line[i] == ' ') ++i;
        // The string rules first ("\\" is one backslash), then the Exec quoting.
        std::string value;
        for (std::size_t k = i; k < line.size(); ++k) {
            // Following the example above, "/a b\\$c" becomes "/a b\$c" here, and the quoted
            // branch below then makes /a b$c of it. A lone backslash at the end of the line is
            // kept.
            if (line[k] == '\\' && k + 1 < line.size()) {
                const char n = line[++k];
                value += n == 's' ? ' ' : n == 'n' ? '\n' : n == 't' ? '\t' : n == 'r' ? '\r' : n;
            } else {
                value += line[k];
            }
        }
        std::string word;
        if (!value.empty() && value.front() == '"') {
            for (std::size_t k = 1; k < value.size(); ++k) {
                // An escaped quote is taken as text, so only a bare one ends the program name.
                // Arguments behind it are ignored.
                if (value[k] == '\\' && k + 1 < value.size()) word += value[++k];
                else if (value[k] == '"') return undoPercent(word);
                else word += value[k];
            }
            return {}; // unterminated quote
        }
        // Unquoted, the name ends at the first blank or tab; without one, the whole value is
        // taken.
        return undoPercent(value.substr(0, value.find_first_of(" \t")));
    }
    return {};
}

bool SessionCanStart(const std::string& programPath) {
    return programPath.find('%') == std::string::npos && cp1252::isValidUtf8(programPath);
}

bool IsAutoStartEnabled(const std::string& programPath) {
    auto text = paths::readFile(AutoStartFile());
    if (!text) return false;
    const std::string named = ExecProgramOfEntry(*text);
    // The empty name is ruled out first, since samePath would find it equal to a program path that
    // could not be determined and is empty as well.
    return !named.empty() && samePath(named, programOr(programPath));
}

bool SetAutoStart(bool on, IMessages* messages, const std::string& programPath) {
    const std::string program = programOr(programPath);
    const auto file = AutoStartFile();
    // Only switching on is refused; an existing entry can be removed whatever the path looks like.
    if (on && !SessionCanStart(program)) {
        if (messages)
            messages->ProgMsgBox("Kalmora kann nicht mit dem Desktop gestartet werden: Der Pfad der Programmdatei (" +
                                     QString::fromUtf8(program).toStdString() + // a byte that is no UTF-8 shown as "�"
                                     ") enthält ein \"%\" oder Zeichen, die nicht als UTF-8 geschrieben sind. Einen "
                                     "solchen Pfad startet die Desktop-Sitzung nicht. Legen Sie Kalmora in einen Ordner, "
                                     "dessen Pfad solche Zeichen nicht enthält, und schalten Sie den Autostart dann ein.",
                                 kCaption, mkFehler, mbOK);
        return false;
    }
    if (on) {
        std::error_code ec;
        std::filesystem::create_directories(file.parent_path(), ec);
        // The error code is tested instead of the result of create_directories, which is false
        // also when the folder already exists.
        if (!ec && paths::writeFileAtomic(file, AutoStartEntryText(program), 0600)) return true;
        // errno is read before the message is put together, as later library calls could overwrite
        // it.
        const int err = ec ? ec.value() : errno;
        if (messages)
            messages->ProgMsgBox("Der Autostart-Eintrag konnte nicht geschrieben werden (" + file.string() + "): " +
                                     std::strerror(err),
                                 kCaption, mkFehler, mbOK);
        return false;
    }
    if (!IsAutoStartEnabled(program)) return true; // off already, or another program's entry
    std::error_code ec;
    // remove returns false without an error when the file has vanished meanwhile; that counts as
    // success, because the entry is gone as asked.
    if (std::filesystem::remove(file, ec) || !ec) return true;
    if (messages)
        messages->ProgMsgBox("Der Autostart-Eintrag konnte nicht gelöscht werden (" + file.string() + "): " + ec.message(),
                             kCaption, mkFehler, mbOK);
    return false;
}

} // namespace kalmora
