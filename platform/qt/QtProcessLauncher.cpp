#include "platform/qt/QtProcessLauncher.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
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

bool QtProcessLauncher::openDocument(const std::string& fileOrUrl) {
    if (fileOrUrl.empty()) return false;
    return QDesktopServices::openUrl(documentUrl(toQ(fileOrUrl)));
}

} // namespace kalmora
