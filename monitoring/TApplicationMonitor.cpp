#include "monitoring/TApplicationMonitor.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTimer>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <system_error>

#include "monitoring/MonitorOutput.h"
#include "platform/qt/ChildProcess.h"
#include "settings/CommandLine.h"

namespace kalmora {

namespace fs = std::filesystem;

namespace {
constexpr int kMemoLineLimit = 10000;

QStringList toQt(const std::vector<std::string>& v) {
    QStringList out;
    for (const auto& s : v) out << QString::fromStdString(s);
    return out;
}
} // namespace

TApplicationMonitor::TApplicationMonitor(const TUserDefApps& settingsApps, const TConnectionSpecificApps& connectionApps,
                                         IMonitorMemo* memo, std::string procRoot)
    : settingsApps_(settingsApps), connectionApps_(connectionApps), memo_(memo),
      procRoot_(std::move(procRoot)) {}

TApplicationMonitor::~TApplicationMonitor() {
    // A close-at-end program outlives a monitor that is freed without CloseApplications only
    // as long as QProcess lets it: end it politely first.
    CloseApplications();
}

std::vector<std::string> TApplicationMonitor::Arguments(const std::string& storedParams) {
    std::string_view p = storedParams;
    if (p.size() >= 2 && p.front() == '"' && p.back() == '"') p = p.substr(1, p.size() - 2);
    return SplitCommandLine(p);
}

bool TApplicationMonitor::IsRunning(const std::string& program, const std::string& procRoot) {
    std::error_code ec;
    const fs::path wanted = fs::weakly_canonical(fs::path(program), ec);
    if (ec) return false;
    fs::directory_iterator it(procRoot, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        const std::string pid = it->path().filename().string();
        if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos) continue;
        std::error_code lec;
        fs::path exe = fs::read_symlink(it->path() / "exe", lec);
        if (lec) continue;
        if (exe == wanted) return true;
    }
    return false;
}

void TApplicationMonitor::Start() {
    if (started_) return;
    started_ = true;
    for (const auto& app : settingsApps_) StartOne(app);
    for (const auto& app : connectionApps_.Apps)
        if (app.Phase == 1 || app.Phase == 0) StartOne(app);
}

void TApplicationMonitor::StartOne(const TUserDefAppContent& app) {
    if (terminated_ || app.Program.empty()) return;
    if (IsRunning(app.Program, procRoot_)) return;
    const QString program = QString::fromStdString(app.Program);
    const QStringList args = toQt(Arguments(app.Params));
    if (!app.CloseApp) {
        if (!StartDetached(program, args)) ReportFailure(app.Program);
        return;
    }
    auto owned = std::make_unique<QProcess>();
    QProcess* p = owned.get();
    p->setProgram(program);
    p->setArguments(args);
    p->setProcessChannelMode(QProcess::ForwardedChannels);
    // Nothing waits for the start: a program that cannot start is told when the process says so.
    QObject::connect(p, &QProcess::errorOccurred, p, [this, p, name = app.Program](QProcess::ProcessError e) {
        if (e != QProcess::FailedToStart) return;
        ReportFailure(name);
        const auto it = std::find_if(owned_.begin(), owned_.end(), [p](const auto& o) { return o.get() == p; });
        if (it == owned_.end()) return;
        it->release()->deleteLater();
        owned_.erase(it);
    });
    owned_.push_back(std::move(owned));
    PrepareChild(*p);
    p->start();
}

void TApplicationMonitor::ReportFailure(const std::string& program) {
    if (!memo_) return;
    if (memo_->LineCount() > kMemoLineLimit) memo_->Clear();
    memo_->Append("Konnte Process " + program + " nicht erstellen.");
}

void TApplicationMonitor::CloseApplications() {
    // Nothing waits here: each process is asked to end (SIGTERM) and then looked after by the
    // event loop. It frees itself once it has ended; one still there after the grace period is
    // killed. What is left when the program ends goes with the application object.
    for (auto& owned : owned_) {
        QProcess* p = owned.release();
        // The process outlives this monitor: its start is nobody's business any more.
        QObject::disconnect(p, &QProcess::errorOccurred, nullptr, nullptr);
        if (p->state() == QProcess::NotRunning) {
            delete p;
            continue;
        }
        if (!QCoreApplication::instance()) { // no event loop to look after it: ended at once
            p->kill();
            delete p;
            continue;
        }
        p->setParent(QCoreApplication::instance());
        QObject::connect(p, &QProcess::finished, p, &QObject::deleteLater);
        QTimer::singleShot(closeGraceMs_, p, [p] { p->kill(); });
        p->terminate();
    }
    owned_.clear();
}

} // namespace kalmora
