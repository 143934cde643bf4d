#include "netservices/MailClientCommand.h"

#include <QProcess>
#include <QStandardPaths>

#include <mutex>

#include "platform/Blanks.h"
#include "platform/Paths.h"
#include "settings/CommandLine.h"
#include "settings/Services.h"

namespace kalmora {

namespace {

std::mutex sourceMutex;
std::function<std::string()>& source() {
    static std::function<std::string()> fn;
    return fn;
}

// The desktop id of the default mail program, asked of xdg-mime (at most five seconds).
std::string defaultMailDesktopId() {
    QProcess p;
    p.start(QStringLiteral("xdg-mime"), {QStringLiteral("query"), QStringLiteral("default"),
                                          QStringLiteral("x-scheme-handler/mailto")});
    if (!p.waitForStarted(5000) || !p.waitForFinished(5000)) {
        p.kill();
        p.waitForFinished(1000);
        return {};
    }
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) return {};
    const QString id = QString::fromUtf8(p.readAllStandardOutput().left(4096)).trimmed();
    // A desktop id is a plain file name; anything with a path in it is not one.
    if (id.isEmpty() || !id.endsWith(QLatin1String(".desktop")) || id.contains(QLatin1Char('/'))) return {};
    return id.toStdString();
}

std::string systemCommand() {
    const std::string id = defaultMailDesktopId();
    if (id.empty()) return {};
    const QString file = QStandardPaths::locate(QStandardPaths::ApplicationsLocation, QString::fromStdString(id));
    if (file.isEmpty()) return {};
    auto text = paths::readFile(file.toStdString());
    if (!text || text->size() > 1024 * 1024) return {};
    return CleanExecLine(ExecLineOfDesktopFile(*text));
}

} // namespace

void SetEMailClientCommandSource(std::function<std::string()> fn) {
    std::lock_guard lock(sourceMutex);
    source() = std::move(fn);
}

std::string GetEMailClientCommand() {
    std::function<std::string()> fn;
    {
        std::lock_guard lock(sourceMutex);
        fn = source();
    }
    return fn ? fn() : systemCommand();
}

std::string ExecLineOfDesktopFile(std::string_view text) {
    bool inEntry = false;
    while (!text.empty()) {
        const std::size_t nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        line = blanks::trim(line);
        if (line.empty() || line.front() == '#') continue;
        if (line.front() == '[') {
            inEntry = line == "[Desktop Entry]";
            continue;
        }
        if (!inEntry) continue;
        const std::size_t eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        if (blanks::trim(line.substr(0, eq)) == "Exec") return std::string(blanks::trim(line.substr(eq + 1)));
    }
    return {};
}

std::string CleanExecLine(std::string_view exec) {
    std::string out;
    std::size_t i = 0;
    while (i < exec.size()) {
        // One argument: up to the next blank outside double quotes.
        std::size_t j = i;
        bool quoted = false;
        while (j < exec.size() && (quoted || !blanks::isBlank(exec[j]))) {
            if (exec[j] == '\\' && j + 1 < exec.size()) ++j;
            else if (exec[j] == '"') quoted = !quoted;
            ++j;
        }
        std::string_view arg = exec.substr(i, j - i);
        const bool fieldCode = arg.size() == 2 && arg[0] == '%' && std::string_view("fFuUdDnNickvm").find(arg[1]) != std::string_view::npos;
        if (!arg.empty() && !fieldCode) {
            if (!out.empty()) out.push_back(' ');
            for (std::size_t k = 0; k < arg.size(); ++k) {
                if (arg[k] == '%' && k + 1 < arg.size() && arg[k + 1] == '%') ++k;
                out.push_back(arg[k]);
            }
        }
        i = j;
        while (i < exec.size() && blanks::isBlank(exec[i])) ++i;
    }
    return out;
}

bool StartCommandLine(IProcessLauncher& launcher, const std::string& commandLine) {
    std::vector<std::string> args = SplitCommandLine(commandLine);
    if (args.empty() || args.front().empty()) return false;
    const std::string program = args.front();
    args.erase(args.begin());
    return launcher.startDetached(program, args, {});
}

} // namespace kalmora
