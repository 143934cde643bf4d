#include "platform/qt/QtHelp.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>

#include "platform/Paths.h"
#include "platform/qt/QtText.h"

namespace kalmora {

QtHelp::QtHelp(QString helpFolder, Opener opener) : folder_(std::move(helpFolder)), opener_(std::move(opener)) {
    if (!opener_) opener_ = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
}

QString QtHelp::indexFile() const {
    QString folder = folder_;
    if (folder.isEmpty()) {
        const auto dir = paths::resolveNoCase(paths::programDir(), "help");
        folder = pathToQ(dir);
    }
    const auto file = paths::findFileNoCase(pathFromQ(folder), "index.html");
    if (!file) return {};
    return pathToQ(*file);
}

QUrl QtHelp::contentsUrl() const {
    const QString file = indexFile();
    if (file.isEmpty()) return {};
    return QUrl::fromLocalFile(QFileInfo(file).absoluteFilePath());
}

QUrl QtHelp::topicUrl(std::uint32_t context) const {
    QUrl url = contentsUrl();
    if (!url.isEmpty()) url.setFragment(QStringLiteral("hc%1").arg(context));
    return url;
}

bool QtHelp::ShowHelpContext(std::uint32_t context) {
    const QUrl url = topicUrl(context);
    return !url.isEmpty() && opener_(url);
}

bool QtHelp::HelpCommand(int command, std::uint32_t data) {
    switch (command) {
    case hcContext:
    case hcContextPopup:
        return ShowHelpContext(data);
    case hcContents:
    case hcFinder: {
        const QUrl url = contentsUrl();
        return !url.isEmpty() && opener_(url);
    }
    case hcQuit:
        return true; // the browser belongs to the user; nothing to close
    default:
        return false;
    }
}

} // namespace kalmora
