#include "netservices/MailClientCommand.h"

#include <QCoreApplication>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>

#include <utility>
#include <vector>

#include "platform/Blanks.h"
#include "platform/Paths.h"
#include "platform/qt/ProcessDeadline.h"
#include "settings/CommandLine.h"
#include "settings/Services.h"

namespace kalmora {

namespace {

// A request waiting for the answer, with the object it belongs to.
struct Waiter {
    QPointer<QObject> context;
    bool hadContext = false;
    std::function<void(const MailClientAnswer&)> done;
};

struct LookUp {
    std::function<std::string()> source;
    std::optional<std::string> known;
    int deadlineMs = kMailClientQueryMs;
    QProcess* running = nullptr; // the question under way
    std::vector<Waiter> waiting;
};

LookUp& lookUp() {
    static LookUp l;
    return l;
}

// The command named by the desktop id xdg-mime printed; empty when there is none.
std::string commandOfDesktopId(const QByteArray& output) {
    const QString id = QString::fromUtf8(output.left(4096)).trimmed();
    // A desktop id is a plain file name; anything with a path in it is not one.
    if (id.isEmpty() || !id.endsWith(QLatin1String(".desktop")) || id.contains(QLatin1Char('/'))) return {};
    const QString file = QStandardPaths::locate(QStandardPaths::ApplicationsLocation, id);
    if (file.isEmpty()) return {};
    auto text = paths::readFile(file.toStdString());
    if (!text || text->size() > 1024 * 1024) return {};
    return CleanExecLine(ExecLineOfDesktopFile(*text));
}

void deliver(const MailClientAnswer& answer) {
    LookUp& l = lookUp();
    if (answer.answered) l.known = answer.command;
    // A request made inside a `done` waits for a question of its own.
    std::vector<Waiter> waiting = std::exchange(l.waiting, {});
    for (Waiter& w : waiting)
        if (!w.hadContext || w.context) w.done(answer);
}

// Starts xdg-mime; its end, its failure to start or the deadline answer the waiting requests.
void ask() {
    LookUp& l = lookUp();
    // The application owns it: one still running when the program ends is ended with it.
    auto* p = new QProcess(QCoreApplication::instance());
    l.running = p;
    p->setProgram(QStringLiteral("xdg-mime"));
    p->setArguments({QStringLiteral("query"), QStringLiteral("default"), QStringLiteral("x-scheme-handler/mailto")});
    StartWithDeadline(*p, ProcessStep::Ended, l.deadlineMs, p, [p](ProcessOutcome outcome) {
        lookUp().running = nullptr;
        if (outcome == ProcessOutcome::Overdue) {
            // Its end deletes it.
            QObject::connect(p, &QProcess::finished, p, &QObject::deleteLater);
            p->kill();
            return deliver({std::string(), false});
        }
        p->deleteLater();
        // Without xdg-mime the desktop names no mail program.
        const bool ok = outcome == ProcessOutcome::Reached && p->exitStatus() == QProcess::NormalExit && p->exitCode() == 0;
        deliver({ok ? commandOfDesktopId(p->readAllStandardOutput()) : std::string(), true});
    });
}

} // namespace

void RequestEMailClientCommand(QObject* context, std::function<void(const MailClientAnswer&)> done) {
    LookUp& l = lookUp();
    if (l.source) return done({l.source(), true});
    if (l.known) return done({*l.known, true});
    l.waiting.push_back({context, context != nullptr, std::move(done)});
    if (!l.running) ask();
}

std::optional<std::string> KnownEMailClientCommand() {
    LookUp& l = lookUp();
    if (l.source) return l.source();
    return l.known;
}

void SetEMailClientQueryDeadline(int ms) { lookUp().deadlineMs = ms; }

void SetEMailClientCommandSource(std::function<std::string()> fn) {
    LookUp& l = lookUp();
    l.source = std::move(fn);
    l.known.reset();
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
