#include "platform/qt/QtProcessLauncher.h"

#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QStringList>
#include <QTimer>

#include <vector>

#include "platform/qt/ChildProcess.h"
#include "platform/qt/ProcessDeadline.h"
#include "platform/qt/QtText.h"

namespace kalmora {

namespace {
Q_LOGGING_CATEGORY(lcLauncher, "kalmora.launcher")

// Openers not yet freed: each goes when it has ended (or failed to start). One that outlives the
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
    return StartDetached(toQ(program), args, toQ(workingDir));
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

void QtProcessLauncher::openDocument(const std::string& fileOrUrl, std::function<void()> failed) {
    // A failure found here is told from the event loop as well, like the opener's own.
    auto fail = [this, &failed] {
        if (failed) QTimer::singleShot(0, &reports_, std::move(failed));
    };
    if (fileOrUrl.empty()) return fail();
    const QUrl url = documentUrl(toQ(fileOrUrl));
    const QString opener = opener_.contains(QLatin1Char('/')) ? opener_ : QStandardPaths::findExecutable(opener_);
    if (opener.isEmpty()) {
        qCWarning(lcLauncher).noquote() << opener_ << "nicht gefunden";
        return fail();
    }
    // A local file without an anchor goes as its path, anything else as the address.
    const QString argument = url.isLocalFile() && !url.hasFragment() ? url.toLocalFile() : url.toString();
    auto* process = new QProcess;
    process->setProgram(opener);
    process->setArguments({argument});
    process->setStandardOutputFile(QProcess::nullDevice());
    lingeringOpeners().push_back(process);
    auto free = [process] {
        std::erase(lingeringOpeners(), process);
        process->deleteLater();
    };
    // A desktop's opener hands over at once, the generic one of xdg-utils takes seconds to look
    // for an application; one still running at the deadline has handed over to the application
    // it started in its place, and goes when that ends.
    StartWithDeadline(*process, ProcessStep::Ended, kOpenerWaitMs, &reports_,
                      [process, free, failed = std::move(failed)](ProcessOutcome outcome) {
        if (outcome == ProcessOutcome::Overdue) {
            QObject::connect(process, &QProcess::finished, process, free);
            return;
        }
        const bool ok = outcome != ProcessOutcome::FailedToStart && process->exitStatus() == QProcess::NormalExit &&
                        process->exitCode() == 0;
        if (outcome == ProcessOutcome::FailedToStart)
            qCWarning(lcLauncher).noquote() << process->program() << process->errorString();
        else if (!ok)
            qCWarning(lcLauncher).noquote() << process->program() << process->arguments().value(0) << "Ergebnis"
                                            << process->exitCode()
                                            << QString::fromLocal8Bit(process->readAllStandardError()).trimmed();
        free();
        if (!ok && failed) failed();
    });
}

} // namespace kalmora
