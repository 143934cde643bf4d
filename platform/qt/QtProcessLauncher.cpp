#include "platform/qt/QtProcessLauncher.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>

#include "platform/qt/QtText.h"

namespace kalmora {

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

bool QtProcessLauncher::HasApplicationFor(const QString& file) {
    const QString type = QMimeDatabase().mimeTypeForFile(file).name();
    QProcess query;
    query.start(QStringLiteral("xdg-mime"), {QStringLiteral("query"), QStringLiteral("default"), type});
    if (!query.waitForStarted(5000)) return true; // no way to ask: the desktop's opener decides
    if (!query.waitForFinished(5000)) {
        query.kill();
        query.waitForFinished(1000);
        return true;
    }
    if (query.exitStatus() != QProcess::NormalExit || query.exitCode() != 0) return true;
    return !query.readAllStandardOutput().trimmed().isEmpty();
}

bool QtProcessLauncher::openDocument(const std::string& fileOrUrl) {
    if (fileOrUrl.empty()) return false;
    const QUrl url = documentUrl(toQ(fileOrUrl));
    // The desktop's opener starts in the background and reports nothing back, so a file that no
    // application takes would count as opened: such a file is refused here instead.
    if (url.isLocalFile() && !HasApplicationFor(url.toLocalFile())) return false;
    return QDesktopServices::openUrl(url);
}

} // namespace kalmora
