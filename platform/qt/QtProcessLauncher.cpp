#include "platform/qt/QtProcessLauncher.h"

#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QStringList>
#include <QTimer>

#include <vector>

#include "platform/qt/QtText.h"

namespace kalmora {

namespace {
Q_LOGGING_CATEGORY(lcLauncher, "kalmora.launcher")

// Openers that still run after the wait: each is freed when it ends. One that outlives the
// program is left running (its application with it) and stays known here until the end.
std::vector<QProcess*>& lingeringOpeners() {
    static auto* openers = new std::vector<QProcess*>; // never freed: still there at the exit
    return *openers;
}
} // namespace

QtProcessLauncher::QtProcessLauncher(QString opener) : opener_(std::move(opener)) {}

bool QtProcessLauncher::startDetached(const std::string& program, const std::vector<std::string>& arguments,
                                      const std::string& workingDir) {
    if (program.empty()) return false;
    QStringList args;
    args.reserve(static_cast<qsizetype>(arguments.size()));
    for (const auto& a : arguments) args << toQ(a);
    return QProcess::startDetached(toQ(program), args, toQ(workingDir));
}

QUrl QtProcessLauncher::documentUrl(const QString& fileOrUrl) {
    // A scheme of two or more letters: "C:..." style drive letters do not count.
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]+:"));
    if (scheme.match(fileOrUrl).hasMatch()) {
        QUrl url(fileOrUrl, QUrl::TolerantMode);
        if (url.isValid()) return url;
    }
    return QUrl::fromLocalFile(QFileInfo(fileOrUrl).absoluteFilePath());
}

bool QtProcessLauncher::openDocument(const std::string& fileOrUrl) {
    if (fileOrUrl.empty()) return false;
    const QUrl url = documentUrl(toQ(fileOrUrl));
    const QString opener = opener_.contains(QLatin1Char('/')) ? opener_ : QStandardPaths::findExecutable(opener_);
    if (opener.isEmpty()) {
        qCWarning(lcLauncher).noquote() << opener_ << "nicht gefunden";
        return false;
    }
    // A local file without an anchor goes as its path, anything else as the address.
    const QString argument = url.isLocalFile() && !url.hasFragment() ? url.toLocalFile() : url.toString();
    auto* process = new QProcess;
    process->setProgram(opener);
    process->setArguments({argument});
    process->setStandardOutputFile(QProcess::nullDevice());
    // The opener's start and answer are waited for with the windows kept painted and every
    // event but the user's input served (so nothing starts twice): a desktop's opener hands over
    // at once, the generic one of xdg-utils takes seconds to look for an application.
    QEventLoop wait;
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &wait, &QEventLoop::quit);
    QObject::connect(process, &QProcess::finished, &wait, &QEventLoop::quit);
    QObject::connect(process, &QProcess::errorOccurred, &wait, [&wait](QProcess::ProcessError e) {
        if (e == QProcess::FailedToStart) wait.quit();
    });
    deadline.start(kOpenerWaitMs);
    process->start();
    if (process->state() != QProcess::NotRunning) wait.exec(QEventLoop::ExcludeUserInputEvents);
    if (process->error() == QProcess::FailedToStart) {
        qCWarning(lcLauncher).noquote() << opener << process->errorString();
        delete process;
        return false;
    }
    if (process->state() != QProcess::NotRunning) {
        // The application it started runs in its place; the opener goes when it ends.
        lingeringOpeners().push_back(process);
        QObject::connect(process, &QProcess::finished, process, [process] {
            std::erase(lingeringOpeners(), process);
            process->deleteLater();
        });
        return true;
    }
    const bool ok = process->exitStatus() == QProcess::NormalExit && process->exitCode() == 0;
    if (!ok)
        qCWarning(lcLauncher).noquote() << opener << argument << "Ergebnis" << process->exitCode()
                                        << QString::fromLocal8Bit(process->readAllStandardError()).trimmed();
    delete process;
    return ok;
}

} // namespace kalmora
